# The native queries take a flag that changes nothing yet; it stays out of
# the R API until it means something, and is always passed as FALSE.

#' Color mode of the terminal
#'
#' Asks which color mode the terminal that R writes to is in: how many colors
#' it can show, which decides whether output may use 8, 256 or millions of
#' colors.
#'
#' @return A character string of length 1. `NA` (of type character) means
#'   the color mode is undetermined: the terminal was not asked, or gave no
#'   answer that could be read. In this version the terminal is not probed
#'   yet, so `NA` is the only answer; the names of determined color modes
#'   are not fixed yet. Code that uses the answer should treat `NA` as "do
#'   not know", not as "no color".
#' @family terminal capabilities
#' @export
#' @examples
#' term_color_mode()
term_color_mode <- function() {
  .Call(`_quillon_term_color_mode_rcpp`, FALSE)
}

#' Sixel support of the terminal
#'
#' Asks whether the terminal that R writes to shows sixel images. Sixel is
#' the bitmap format of DEC's VT300 terminals, which xterm (as a VT340),
#' mlterm and others draw from escape sequences written to the terminal.
#'
#' @return A logical value of length 1: `TRUE` when the terminal shows sixel
#'   images, `FALSE` when it does not, and `NA` when that is undetermined:
#'   the terminal was not asked, or gave no answer that could be read. In
#'   this version the terminal is not probed yet, so `NA` is the only
#'   answer. `NA` is not `FALSE`: a caller that needs a yes before it writes
#'   an image should test with `isTRUE()`.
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
#' protocol (TGP): the protocol that kitty defines for showing images, sent
#' as escape sequences that carry the image's data in base64 chunks.
#'
#' @return A character string of length 1 that describes the support.
#'   `NA` (of type character, not logical) means the support is
#'   undetermined: the terminal was not asked, or gave no answer that could
#'   be read. In this version the terminal is not probed yet, so `NA` is the
#'   only answer; the strings for determined support are not fixed yet.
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
#'   are undetermined: the terminal was not asked, or gave no answer that
#'   could be read. In this version the terminal is not probed yet, so four
#'   zeros are the only answer. Which dimension each of the four slots will
#'   hold is not fixed yet either; only the length and the type are. For the
#'   width R itself uses, see `getOption("width")`.
#' @family terminal capabilities
#' @export
#' @examples
#' term_dim()
term_dim <- function() {
  .Call(`_quillon_screen_dim_cpp`)
}
