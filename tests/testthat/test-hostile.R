# Every kind of value an R user can hand to a flag, at lengths 0, 1 and 2
# where length applies.
hostile_values <- function() {
  list(
    "NULL" = NULL,
    "symbol" = quote(x),
    "pairlist of 1" = pairlist(1),
    "pairlist of 2" = pairlist(1, 2),
    "closure" = function() TRUE,
    "builtin" = sum,
    "special" = `if`,
    "empty environment" = new.env(),
    "environment of 1" = list2env(list(a = 1)),
    "environment of 2" = list2env(list(a = 1, b = 2)),
    "call of 1" = quote(f()),
    "call of 2" = quote(f(x)),
    "expression()" = expression(),
    "expression of 1" = expression(1),
    "expression of 2" = expression(1, 2),
    "bytecode" = compiler::compile(quote(1)),
    "logical(0)" = logical(0), "TRUE" = TRUE, "NA" = NA, "logical of 2" = c(TRUE, NA),
    "integer(0)" = integer(0), "1L" = 1L, "NA_integer_" = NA_integer_, "1:2" = 1:2,
    "double(0)" = double(0), "2.5" = 2.5, "NaN" = NaN, "-Inf" = -Inf, "double of 2" = c(0, 1),
    "complex(0)" = complex(0), "1i" = 1i, "NA_complex_" = NA_complex_, "complex of 2" = c(0i, 1i),
    "character(0)" = character(0), "\"a\"" = "a", "NA_character_" = NA_character_,
    "character of 2" = c("a", "b"),
    "list()" = list(), "list of 1" = list(1), "list of 2" = list(1, 2),
    "raw(0)" = raw(0), "raw" = as.raw(7), "raw of 2" = as.raw(1:2),
    "external pointer" = methods::new("externalptr"),
    "S4 object" = methods::getClass("numeric"),
    "factor of 0" = factor(character(0)), "factor of 1" = factor("a"),
    "factor of 2" = factor(c("a", "b")),
    "data frame of 0" = data.frame(), "data frame of 1" = data.frame(a = 1),
    "data frame of 2" = data.frame(a = 1, b = 2),
    "named logical" = c(flag = TRUE),
    "integer with attributes" = structure(1L, units = "px", class = "myclass"),
    "classed list" = structure(list(TRUE), class = "myclass"),
    "1 x 1 matrix" = matrix(TRUE),
    "1 x 1 x 1 array" = array(1i, c(1, 1, 1)),
    "Date" = as.Date("2026-12-20"),
    "POSIXct of 2" = as.POSIXct(c("2026-12-20", "2026-12-21"), tz = "UTC")
  )
}

# What the flag conversion makes of a value: its length is tested first,
# then its type.
expected_outcome <- function(value) {
  extent <- length(unclass(value))
  if (extent != 1) {
    return(sprintf("Expecting a single value: [extent=%d].", extent))
  }
  if (typeof(value) %in% c("logical", "integer", "double", "complex", "raw")) {
    return(NA)
  }
  sprintf("Not compatible with requested type: [type=%s; target=logical].", typeof(value))
}

test_that("every kind of value gets the typed NA or one of the two errors", {
  values <- hostile_values()
  for (routine in names(flag_answers)) {
    for (kind in names(values)) {
      value <- values[[kind]]
      expected <- expected_outcome(value)
      label <- paste(routine, "with", kind)
      if (identical(expected, NA)) {
        expect_identical(call_routine(routine, value), flag_answers[[routine]], label = label)
      } else {
        err <- tryCatch(call_routine(routine, value), error = identity)
        expect_s3_class(err, "Rcpp::not_compatible")
        expect_identical(conditionMessage(err), expected, label = label)
      }
      expect_identical(call_routine(routine, TRUE), flag_answers[[routine]], label = paste("after", label))
    }
  }
})
