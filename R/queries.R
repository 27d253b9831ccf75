# The native queries take a flag that changes nothing yet; it stays out of
# the R API until it means something, and is always passed as FALSE.

#' Color mode of the terminal
#'
#' Asks which color mode the terminal that R writes to is in.
#'
#' @return A character string. `NA` means the color mode is undetermined,
#'   which is always the answer in this version: the terminal is not probed
#'   yet.
#' @family terminal capabilities
#' @export
#' @examples
#' term_color_mode()
term_color_mode <- function() {
  .Call(`_quillon_term_color_mode_rcpp`, FALSE)
}

#' Sixel support of the terminal
#'
#' Asks whether the terminal that R writes to shows sixel images.
#'
#' @return `TRUE` or `FALSE`, or `NA` when sixel support is undetermined,
#'   which is always the answer in this version: the terminal is not probed
#'   yet.
#' @family terminal capabilities
#' @export
#' @examples
#' term_sixel_support()
term_sixel_support <- function() {
  .Call(`_quillon_query_sixel_support_rcpp`, FALSE)
}

#' TGP support of the terminal
#'
#' Asks whether the terminal that R writes to supports the terminal graphics
#' protocol (TGP).
#'
#' @return A character string describing the support. `NA` means the support
#'   is undetermined, which is always the answer in this version: the
#'   terminal is not probed yet.
#' @family terminal capabilities
#' @export
#' @examples
#' term_tgp_support()
term_tgp_support <- function() {
  .Call(`_quillon_query_tgp_support_rcpp`)
}

#' Screen dimensions of the terminal
#'
#' Asks for the dimensions of the screen of the terminal that R writes to.
#'
#' @return An integer vector of length 4. Four zeros mean the dimensions
#'   are undetermined, which is always the answer in this version: the
#'   terminal is not probed yet. Which dimension each of the four slots
#'   will hold is not fixed yet either; only the length and the type are.
#' @family terminal capabilities
#' @export
#' @examples
#' term_dim()
term_dim <- function() {
  .Call(`_quillon_screen_dim_cpp`)
}
