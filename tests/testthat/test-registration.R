test_that("exactly the four routines are registered, with their arities", {
  routines <- getDLLRegisteredRoutines(quillon_dll())
  call_routines <- routines$.Call
  expect_named(call_routines, routine_names)
  counts <- vapply(call_routines, function(r) r$numParameters, integer(1))
  expect_identical(unname(counts), c(1L, 1L, 0L, 0L))
  for (kind in c(".C", ".Fortran", ".External")) {
    expect_length(routines[[kind]], 0)
  }
})

test_that("dynamic lookup is off: an unregistered export is not found", {
  dll <- quillon_dll()
  expect_false(unclass(dll)$dynamicLookup)
  # R_init_quillon is exported unmangled on every platform, so R would find
  # it by name if dynamic lookup were on; the query functions themselves are
  # C++ with mangled names, which no lookup by their plain names could find.
  lookup <- tryCatch(getNativeSymbolInfo("R_init_quillon", dll),
                     error = identity)
  expect_s3_class(lookup, "error")
  # Only once it is known not to be found: found, it would be called.
  if (inherits(lookup, "error")) {
    expect_match(conditionMessage(lookup), "no such symbol R_init_quillon",
                 fixed = TRUE)
    # .Call finds a DLL by its name alone, which a reloaded package shares
    # with the copies loaded before it; every copy refuses the same way.
    expect_error(
      .Call("R_init_quillon", PACKAGE = "quillon"),
      "not available for .Call()",
      fixed = TRUE
    )
  }
  expect_s3_class(getNativeSymbolInfo("_quillon_screen_dim_cpp", dll),
                  "CallRoutine")
})

test_that("R refuses a call with the wrong number of arguments", {
  arity <- function(name, args, expected) {
    list(name = name, args = args, expected = expected)
  }
  cases <- list(
    arity("_quillon_screen_dim_cpp", list(1), 0),
    arity("_quillon_query_tgp_support_rcpp", list(TRUE), 0),
    arity("_quillon_term_color_mode_rcpp", list(), 1),
    arity("_quillon_query_sixel_support_rcpp", list(TRUE, TRUE), 1)
  )
  for (case in cases) {
    expect_error(
      do.call(call_routine, c(case$name, case$args)),
      sprintf(
        "Incorrect number of arguments (%d), expecting %d for '%s'",
        length(case$args), case$expected, case$name
      ),
      fixed = TRUE
    )
  }
})
