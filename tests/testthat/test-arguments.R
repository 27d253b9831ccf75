# What the flag conversion makes of every kind of value an R user can hand
# to a flag, at lengths 0, 1 and 2 where length applies: the routine's answer,
# or Rcpp's not_compatible error naming the length (tested first) or the type.
accepted <- "accepted"
extent <- function(n) sprintf("Expecting a single value: [extent=%d].", n)
type <- function(t) {
  sprintf("Not compatible with requested type: [type=%s; target=logical].", t)
}
flag <- function(label, value, outcome) {
  list(label = label, value = value, outcome = outcome)
}

flag_cases <- list(
  flag("TRUE", TRUE, accepted),
  flag("FALSE", FALSE, accepted),
  flag("NA", NA, accepted),
  flag("0L", 0L, accepted),
  flag("1L", 1L, accepted),
  flag("-3L", -3L, accepted),
  flag("NA_integer_", NA_integer_, accepted),
  flag("0", 0, accepted),
  flag("1", 1, accepted),
  flag("0.5", 0.5, accepted),
  flag("2.5", 2.5, accepted),
  flag("NA_real_", NA_real_, accepted),
  flag("NaN", NaN, accepted),
  flag("Inf", Inf, accepted),
  flag("-Inf", -Inf, accepted),
  flag("0i", 0i, accepted),
  flag("1i", 1i, accepted),
  flag("NA_complex_", NA_complex_, accepted),
  flag("raw 0", as.raw(0), accepted),
  flag("raw 7", as.raw(7), accepted),
  flag("raw 255", as.raw(255), accepted),
  flag("named logical", c(flag = TRUE), accepted),
  flag("classed integer", structure(1L, class = "myclass"), accepted),
  flag("integer with attributes",
       structure(1L, units = "px", class = "myclass"), accepted),
  flag("factor of 1", factor("a"), accepted),
  flag("1 x 1 matrix of double", matrix(2), accepted),
  flag("1 x 1 matrix of logical", matrix(TRUE), accepted),
  flag("1 x 1 x 1 array of complex", array(1i, c(1, 1, 1)), accepted),
  flag("Date", as.Date("2026-12-20"), accepted),

  flag("NULL", NULL, extent(0)),
  flag("logical(0)", logical(0), extent(0)),
  flag("integer(0)", integer(0), extent(0)),
  flag("double(0)", double(0), extent(0)),
  flag("complex(0)", complex(0), extent(0)),
  flag("character(0)", character(0), extent(0)),
  flag("raw(0)", raw(0), extent(0)),
  flag("list()", list(), extent(0)),
  flag("expression()", expression(), extent(0)),
  flag("empty environment", new.env(), extent(0)),
  flag("factor of 0", factor(character(0)), extent(0)),
  flag("data frame of 0", data.frame(), extent(0)),
  flag("c(TRUE, FALSE)", c(TRUE, FALSE), extent(2)),
  flag("c(TRUE, NA)", c(TRUE, NA), extent(2)),
  flag("1:2", 1:2, extent(2)),
  flag("1:3", 1:3, extent(3)),
  flag("double of 2", c(0, 1), extent(2)),
  flag("complex of 2", c(0i, 1i), extent(2)),
  flag("character of 2", c("a", "b"), extent(2)),
  flag("raw of 2", as.raw(1:2), extent(2)),
  flag("list(TRUE, FALSE)", list(TRUE, FALSE), extent(2)),
  flag("pairlist of 2", pairlist(1, 2), extent(2)),
  flag("environment of 2", list2env(list(a = 1, b = 2)), extent(2)),
  flag("call of 2", quote(f(x)), extent(2)),
  flag("expression of 2", expression(1, 2), extent(2)),
  flag("factor of 2", factor(c("a", "b")), extent(2)),
  flag("data frame of 2", data.frame(a = 1, b = 2), extent(2)),
  flag("POSIXct of 2",
       as.POSIXct(c("2026-12-20", "2026-12-21"), tz = "UTC"), extent(2)),

  flag("\"TRUE\"", "TRUE", type("character")),
  flag("\"a\"", "a", type("character")),
  flag("NA_character_", NA_character_, type("character")),
  flag("list(TRUE)", list(TRUE), type("list")),
  flag("classed list", structure(list(TRUE), class = "myclass"), type("list")),
  flag("data frame of 1", data.frame(a = 1), type("list")),
  flag("pairlist of 1", pairlist(1), type("pairlist")),
  flag("symbol", quote(x), type("symbol")),
  flag("call of 1", quote(f()), type("language")),
  flag("expression of 1", expression(1), type("expression")),
  flag("closure", function() TRUE, type("closure")),
  flag("builtin", sum, type("builtin")),
  flag("special", `if`, type("special")),
  flag("environment of 1", list2env(list(a = 1)), type("environment")),
  flag("bytecode", compiler::compile(quote(1)), type("bytecode")),
  flag("external pointer", methods::new("externalptr"), type("externalptr")),
  flag("S4 object", methods::getClass("numeric"), type("S4"))
)

test_that("each flag gets the answer, or the error for its length or type", {
  refused_class <- c("Rcpp::not_compatible", "C++Error", "error", "condition")
  cases <- shard_cases(flag_cases, "flag cases")
  for (routine in names(flag_answers)) {
    for (case in cases) {
      expected <- if (identical(case$outcome, accepted)) {
        list(answer = flag_answers[[routine]])
      } else {
        list(class = refused_class, message = case$outcome)
      }
      label <- paste(routine, "with", case$label)
      note_case(case, routine)
      expect_identical(outcome_of(routine, case$value), expected, label = label)
      # In the same process as the call before, under torture too.
      expect_identical(outcome_of(routine, TRUE),
                       list(answer = flag_answers[[routine]]),
                       label = paste("the call after", label))
    }
  }
})
