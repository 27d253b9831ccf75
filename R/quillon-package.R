#' @details
#' Each query answers `NA` when it cannot tell, so that callers can tell
#' "no" from "don't know"; [term_capabilities()] gathers all the answers into
#' one report. The package's site also has the article "Graphics through
#' tmux, for native code", for C++ that builds graphics control strings
#' with the package's sources.
#' @seealso [term_capabilities()], [term_color_mode()],
#'   [term_sixel_support()], [term_tgp_support()], [term_dim()]
#' @keywords internal
"_PACKAGE"

## The Rcpp import is not for any one function: it makes R load Rcpp before
## this package's library, whose Rcpp code calls into Rcpp's own library.
#' @useDynLib quillon, .registration = TRUE
#' @importFrom Rcpp sourceCpp
NULL
