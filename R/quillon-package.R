#' @keywords internal
"_PACKAGE"

## The Rcpp import is not for any one function: it makes R load Rcpp before
## this package's library, whose Rcpp code calls into Rcpp's own library.
#' @useDynLib quillon, .registration = TRUE
#' @importFrom Rcpp sourceCpp
NULL
