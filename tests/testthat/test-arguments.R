test_that("a flag of length 1 and of logical, numeric, complex or raw type is accepted", {
  accepted <- list(
    TRUE, FALSE, NA, 0L, 1L, -3L, NA_integer_, 0, 1, 0.5, NA_real_, NaN, Inf,
    0i, 1i, NA_complex_, as.raw(0), as.raw(255),
    c(a = TRUE), structure(1L, class = "myclass"), factor("a"), matrix(2)
  )
  for (routine in names(flag_answers)) {
    for (value in accepted) {
      expect_identical(
        call_routine(routine, value), flag_answers[[routine]],
        label = paste(routine, "with", deparse(value))
      )
    }
  }
})

test_that("a flag whose length is not 1 is refused with its length", {
  refused <- list(
    list(value = c(TRUE, FALSE), extent = 2),
    list(value = NULL, extent = 0),
    list(value = logical(0), extent = 0),
    list(value = 1:3, extent = 3),
    list(value = character(0), extent = 0),
    list(value = list(TRUE, FALSE), extent = 2)
  )
  for (routine in names(flag_answers)) {
    for (case in refused) {
      expect_error(
        call_routine(routine, case$value),
        sprintf("Expecting a single value: [extent=%d].", case$extent),
        fixed = TRUE,
        class = "Rcpp::not_compatible",
        label = paste(routine, "with", deparse(case$value))
      )
    }
  }
})

test_that("a flag of length 1 and of another type is refused with its type", {
  refused <- list(
    list(value = "TRUE", type = "character"),
    list(value = list(TRUE), type = "list"),
    list(value = quote(x), type = "symbol"),
    list(value = function() TRUE, type = "closure"),
    list(value = list2env(list(a = 1)), type = "environment")
  )
  for (routine in names(flag_answers)) {
    for (case in refused) {
      expect_error(
        call_routine(routine, case$value),
        sprintf(
          "Not compatible with requested type: [type=%s; target=logical].",
          case$type
        ),
        fixed = TRUE,
        class = "Rcpp::not_compatible",
        label = paste(routine, "with a", case$type)
      )
    }
  }
})

test_that("a refused flag raises Rcpp's condition, and the next call answers", {
  err <- tryCatch(
    call_routine("_quillon_query_sixel_support_rcpp", c(TRUE, FALSE)),
    error = identity
  )
  expect_identical(
    class(err),
    c("Rcpp::not_compatible", "C++Error", "error", "condition")
  )
  expect_named(err, c("message", "call", "cppstack"))
  # Rcpp finds the call by evaluating sys.calls() in the global environment,
  # which sees only frames evaluated there: depending on how the code runs,
  # the element is NULL or an outer call, never the routine's own.
  expect_true(is.null(err$call) || is.call(err$call))
  expect_null(err$cppstack)
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", TRUE), NA)
})
