test_that("every routine answers undetermined, typed as its R-facing query gives it", {
  expect_identical(call_routine("_quillon_term_color_mode_rcpp", TRUE), NA_character_)
  expect_identical(call_routine("_quillon_term_color_mode_rcpp", FALSE), NA_character_)
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", TRUE), NA)
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", FALSE), NA)
  expect_identical(call_routine("_quillon_query_tgp_support_rcpp"), NA_character_)
  expect_identical(call_routine("_quillon_screen_dim_cpp"), c(0L, 0L, 0L, 0L))
})

test_that("each call returns a fresh vector that later calls do not share", {
  dims <- call_routine("_quillon_screen_dim_cpp")
  dims[1] <- 99L
  expect_identical(call_routine("_quillon_screen_dim_cpp"), c(0L, 0L, 0L, 0L))

  mode <- call_routine("_quillon_term_color_mode_rcpp", TRUE)
  mode[1] <- "changed"
  expect_identical(call_routine("_quillon_term_color_mode_rcpp", TRUE), NA_character_)

  sixel <- call_routine("_quillon_query_sixel_support_rcpp", TRUE)
  sixel[1] <- FALSE
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", TRUE), NA)
})

test_that("a call leaves R's random-number state as it was", {
  withr::local_seed(20261220)
  calls <- list(
    function() call_routine("_quillon_term_color_mode_rcpp", TRUE),
    function() call_routine("_quillon_query_sixel_support_rcpp", FALSE),
    function() call_routine("_quillon_query_tgp_support_rcpp"),
    function() call_routine("_quillon_screen_dim_cpp"),
    function() try(call_routine("_quillon_query_sixel_support_rcpp", "x"), silent = TRUE)
  )
  for (i in seq_along(calls)) {
    before <- get(".Random.seed", envir = globalenv())
    calls[[i]]()
    expect_identical(get(".Random.seed", envir = globalenv()), before, label = paste("call", i))
  }
  expect_identical(runif(1), withr::with_seed(20261220, runif(1)))
})
