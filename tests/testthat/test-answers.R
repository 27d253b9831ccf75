test_that("every routine answers undetermined, typed as its query gives it", {
  color_mode <- "_quillon_term_color_mode_rcpp"
  expect_identical(call_routine(color_mode, TRUE), NA_character_)
  expect_identical(call_routine(color_mode, FALSE), NA_character_)
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", TRUE), NA)
  expect_identical(call_routine("_quillon_query_sixel_support_rcpp", FALSE), NA)
  expect_identical(call_routine("_quillon_query_tgp_support_rcpp"),
                   NA_character_)
  expect_identical(call_routine("_quillon_screen_dim_cpp"), c(0L, 0L, 0L, 0L))
})

test_that("each call returns a vector of its own, not one kept between calls", {
  # R copies a shared vector before changing it, so a vector kept by the
  # library and handed out twice looks like two equal ones by value; only
  # their addresses tell them apart.
  skip_if_not(capabilities("profmem"),
              "tracemem() needs R built with memory profiling")
  address <- function(x) {
    on.exit(untracemem(x))
    tracemem(x)
  }
  for (name in names(answering_calls)) {
    first <- answering_calls[[name]]()
    second <- answering_calls[[name]]()
    expect_identical(first, second, label = name)
    expect_false(address(first) == address(second),
                 label = paste(name, "shares its vector"))
  }
})

test_that("a call leaves R's random-number state as it was", {
  withr::local_seed(20261220)
  for (name in names(all_calls)) {
    before <- get(".Random.seed", envir = globalenv())
    all_calls[[name]]()
    expect_identical(get(".Random.seed", envir = globalenv()), before,
                     label = name)
  }
  expect_identical(runif(1), withr::with_seed(20261220, runif(1)))
})

test_that("every call, refused or not, opens and closes an RNG scope", {
  # Opening the scope fetches the generator's state, which seeds it when
  # there is none yet; closing it writes .Random.seed. Without a scope a call
  # leaves no seed behind.
  withr::local_preserve_seed()
  for (name in names(all_calls)) {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
    all_calls[[name]]()
    seeded <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    expect_true(seeded, label = name)
  }
})
