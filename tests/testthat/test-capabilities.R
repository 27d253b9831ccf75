test_that("the exported queries answer undetermined, with their types", {
  expect_identical(call_exported(term_color_mode), NA_character_)
  expect_identical(call_exported(term_sixel_support), NA)
  expect_identical(call_exported(term_tgp_support), NA_character_)
  expect_identical(call_exported(term_dim), c(0L, 0L, 0L, 0L))
})

test_that("term_capabilities() gathers every answer", {
  caps <- call_exported(term_capabilities)
  expect_s3_class(caps, "quillon_capabilities")
  expect_identical(
    unclass(caps),
    list(
      color_mode = NA_character_, sixel = NA, tgp = NA_character_,
      dim = c(0L, 0L, 0L, 0L)
    )
  )
})

test_that("capabilities format as a report, undetermined or not", {
  undetermined <- term_capabilities()
  expect_identical(
    format(undetermined),
    c(
      "<terminal capabilities>",
      "Color mode:   undetermined",
      "Sixel images: undetermined",
      "TGP:          undetermined",
      "Screen:       undetermined"
    )
  )
  determined <- structure(
    list(
      color_mode = "256", sixel = FALSE, tgp = "supported",
      dim = c(24L, 80L, 0L, 0L)
    ),
    class = "quillon_capabilities"
  )
  expect_identical(
    format(determined)[-1],
    c(
      "Color mode:   256",
      "Sixel images: no",
      "TGP:          supported",
      "Screen:       24 80 0 0"
    )
  )
  determined$sixel <- TRUE
  expect_identical(format(determined)[[3]], "Sixel images: yes")
})

test_that("printing shows the report and returns the object invisibly", {
  caps <- term_capabilities()
  expect_output(
    printed <- withVisible(print(caps)),
    "Sixel images: undetermined",
    fixed = TRUE
  )
  expect_false(printed$visible)
  expect_identical(printed$value, caps)
})
