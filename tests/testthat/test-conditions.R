# Kept out of test-arguments.R, whose table of flags the torture suite's
# shards share out: each of them runs the whole of that file.
test_that("a refused flag raises Rcpp's condition with its call and stack", {
  # Rcpp takes the call from sys.calls() evaluated in the global
  # environment: the innermost call evaluated there, whatever ran below it.
  refused <- as.call(list(
    call_routine, "_quillon_query_sixel_support_rcpp", c(TRUE, FALSE)
  ))
  err <- tryCatch(eval(refused, globalenv()), error = identity)
  expect_named(err, c("message", "call", "cppstack"))
  expect_identical(err$call, quote(eval(refused, globalenv())))
  expect_null(err$cppstack)
})
