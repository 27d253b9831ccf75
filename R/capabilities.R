#' Everything known about the terminal
#'
#' Gathers the answers of all terminal queries into one object that prints
#' as a short report.
#'
#' @return An object of class `quillon_capabilities`: a list with the
#'   elements `color_mode`, `sixel`, `tgp` and `dim`, holding the answers of
#'   [term_color_mode()], [term_sixel_support()], [term_tgp_support()] and
#'   [term_dim()]. `NA` (for `dim`, four zeros) means undetermined.
#' @family terminal capabilities
#' @export
#' @examples
#' caps <- term_capabilities()
#' caps
#' caps$sixel
term_capabilities <- function() {
  structure(
    list(
      color_mode = term_color_mode(),
      sixel = term_sixel_support(),
      tgp = term_tgp_support(),
      dim = term_dim()
    ),
    class = "quillon_capabilities"
  )
}

#' @export
format.quillon_capabilities <- function(x, ...) {
  answers <- c(
    "Color mode" = describe_answer(x$color_mode),
    "Sixel images" = describe_answer(x$sixel),
    "TGP" = describe_answer(x$tgp),
    "Screen" = describe_dim(x$dim)
  )
  labels <- format(paste0(names(answers), ":"))
  c("<terminal capabilities>", paste(labels, answers))
}

#' @export
print.quillon_capabilities <- function(x, ...) {
  cat(format(x, ...), sep = "\n")
  invisible(x)
}

describe_answer <- function(answer) {
  if (is.na(answer)) {
    "undetermined"
  } else if (is.logical(answer)) {
    if (answer) "yes" else "no"
  } else {
    answer
  }
}

describe_dim <- function(dim) {
  if (all(dim == 0L)) "undetermined" else paste(dim, collapse = " ")
}
