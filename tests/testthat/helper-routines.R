# The registered routines, called the way the package's own R code calls them.
routine_names <- c(
  "_quillon_term_color_mode_rcpp",
  "_quillon_query_sixel_support_rcpp",
  "_quillon_query_tgp_support_rcpp",
  "_quillon_screen_dim_cpp"
)

# The routines that take a flag, with what each answers for any flag it accepts.
flag_answers <- list(
  "_quillon_term_color_mode_rcpp" = NA_character_,
  "_quillon_query_sixel_support_rcpp" = NA
)

# The routine objects that `useDynLib(.registration = TRUE)` puts in the
# namespace carry the registered argument count, which R checks on each call.
# With the option quillon.gctorture set, every call runs under gctorture(),
# so that an object the native code fails to protect is collected at once.
# Only an R built with --enable-strict-barrier, as the test command's
# testthat-gctorture and testthat-valgrind suites use, then notices: it marks
# what it frees, stops with "unprotected object ... encountered" when such an
# object is used, and lets valgrind see its heap. An R without it, such as
# Debian's, leaves the old value in the freed memory, and nothing notices.
call_routine <- function(name, ...) {
  routine <- get(name, envir = asNamespace("quillon"))
  if (!isTRUE(getOption("quillon.gctorture"))) {
    return(.Call(routine, ...))
  }
  tortured(routine, ...)
}

# Torture covers the .Call alone, its error included up to the moment R
# signals it. The strict barrier makes every collection a full one, about
# 40 ms here, so the handlers that R and testthat run after the signal
# would take minutes under torture.
tortured <- function(routine, ...) {
  on.exit(gctorture(FALSE))
  withCallingHandlers(
    {
      gctorture(TRUE)
      .Call(routine, ...)
    },
    error = function(e) gctorture(FALSE)
  )
}

# One call of each routine that answers, and one whose flag is refused,
# named for what they call.
answering_calls <- list(
  term_color_mode_rcpp = function() {
    call_routine("_quillon_term_color_mode_rcpp", TRUE)
  },
  query_sixel_support_rcpp = function() {
    call_routine("_quillon_query_sixel_support_rcpp", FALSE)
  },
  query_tgp_support_rcpp = function() {
    call_routine("_quillon_query_tgp_support_rcpp")
  },
  screen_dim_cpp = function() call_routine("_quillon_screen_dim_cpp")
)
all_calls <- c(answering_calls, list(
  "refused query_sixel_support_rcpp" = function() {
    try(call_routine("_quillon_query_sixel_support_rcpp", "x"), silent = TRUE)
  }
))

# An answer or an error, as one comparable value.
outcome_of <- function(routine, value) {
  got <- tryCatch(call_routine(routine, value), error = identity)
  if (!inherits(got, "error")) {
    return(list(answer = got))
  }
  list(class = class(got), message = conditionMessage(got))
}
