# Runs the testthat suite and writes "<passed> <failed> <skipped>", counted
# in test blocks, to the file named by QUILLON_COUNTS: a block that skips
# without a failure is skipped, not passed, and one that warns fails. The
# package comes from the library named by QUILLON_LIB or, when
# QUILLON_SOURCE names a source tree, from that tree through pkgload, as
# devtools::test() loads it. Either way the tests stop if quillon's DLL
# comes from anywhere else, so that a failed build is never tested through
# an older one.
#
# QUILLON_GCTORTURE=true runs every call of a registered routine or an
# exported function under gctorture(); the run fails if none did.
# QUILLON_SHARD=k/n runs shard k of n: the tables of cases are dealt out
# among the shards, and the files that deal none run in shard 1 alone.
# QUILLON_BLOCKS names a file for each block's result, and QUILLON_CASES
# one for the cases this shard ran (dev/suites/shards.R joins them).
# QUILLON_STRICT_R names the R built by dev/build-r.sh strict, which the run must
# be on. QUILLON_PROGRESS: below.
out <- Sys.getenv("QUILLON_COUNTS")
lib <- Sys.getenv("QUILLON_LIB")
source_tree <- Sys.getenv("QUILLON_SOURCE")
reporter <- testthat::SummaryReporter$new(show_praise = FALSE)

# QUILLON_PROGRESS names a file that gets a line for each test file, test
# and expectation (and from the tests, for each case of a table), each with
# the seconds since R started: dev/suites/lib.sh ends a run whose file
# stops growing, and names the file and case it was in.
progress <- Sys.getenv("QUILLON_PROGRESS")
if (nzchar(progress)) {
  note <- function(kind, what = "") {
    cat(proc.time()[["elapsed"]], "\t", kind, "\t", what, "\n", file = progress,
        append = TRUE, sep = "")
  }
  progress_notes <- R6::R6Class("ProgressNotes",
    inherit = testthat::Reporter,
    public = list(
      start_file = function(filename) note("file", filename),
      start_test = function(context, test) note("test", sprintf("'%s'", test)),
      add_result = function(context, test, result) note("expectation")
    )
  )
  reporter <- testthat::MultiReporter$new(list(reporter, progress_notes$new()))
}

strict_r <- Sys.getenv("QUILLON_STRICT_R")
if (nzchar(strict_r)) {
  if (normalizePath(R.home()) != normalizePath(file.path(strict_r, "lib", "R"))) {
    stop("this R is ", R.home(), ", not the strict R in ", strict_r)
  }
  config <- readLines(file.path(strict_r, "config.h"))
  if (!"#define TESTING_WRITE_BARRIER 1" %in% config) {
    stop("the R in ", strict_r, " was not built with the strict barrier")
  }
  cat("on the strict R in", R.home(), "\n")
}

torture <- identical(Sys.getenv("QUILLON_GCTORTURE"), "true")
if (torture) {
  Sys.setenv(QUILLON_TORTURED = tempfile("tortured"))
}

# Shard k of n > 1 runs only the files that deal out a table of cases.
test_files <- list.files("tests/testthat", "^test.*\\.R$")
shard <- Sys.getenv("QUILLON_SHARD")
only_files <- NULL
if (nzchar(shard) && !startsWith(shard, "1/")) {
  deals <- vapply(file.path("tests/testthat", test_files), function(f) {
    any(grepl("shard_cases(", readLines(f), fixed = TRUE))
  }, logical(1))
  only_files <- sub("^test-?(.*)\\.R$", "\\1", test_files[deals])
}
filter <- if (is.null(only_files)) NULL else paste0("^(", paste(only_files, collapse = "|"), ")$")

expect_dll_under <- function(dir) {
  loaded_from <- getLoadedDLLs()[["quillon"]][["path"]]
  if (!startsWith(normalizePath(loaded_from), paste0(normalizePath(dir), "/"))) {
    stop("quillon's library was loaded from ", loaded_from, ", not from ", dir)
  }
}

if (nzchar(source_tree)) {
  results <- testthat::test_local(
    source_tree,
    reporter = reporter,
    filter = filter,
    stop_on_failure = FALSE
  )
  # pkgload loads a copy of the DLL it built, kept in a temporary folder.
  loaded_tree <- getNamespaceInfo(asNamespace("quillon"), "path")
  if (!pkgload::is_dev_package("quillon") ||
      normalizePath(loaded_tree) != normalizePath(source_tree)) {
    stop("quillon was not loaded by pkgload from ", source_tree)
  }
  cat("quillon loaded by pkgload from", source_tree, "\n")
} else {
  if (!nzchar(lib)) stop("QUILLON_LIB names no library")
  loadNamespace("quillon", lib.loc = lib)
  expect_dll_under(lib)
  cat("quillon", format(packageVersion("quillon", lib.loc = lib)), "from", lib, "\n")
  results <- testthat::test_dir(
    "tests/testthat",
    package = "quillon",
    load_package = "installed",
    reporter = reporter,
    filter = filter,
    stop_on_failure = FALSE
  )
}
df <- as.data.frame(results)
# A run that finds no test file would otherwise count as a clean one.
if (nrow(df) == 0) stop("no test block ran")
bad <- df$failed > 0 | df$error | df$warning > 0
skipped <- df$skipped & !bad
writeLines(sprintf("%d %d %d", sum(!bad & !skipped), sum(bad), sum(skipped)), out)
blocks <- Sys.getenv("QUILLON_BLOCKS")
if (nzchar(blocks)) {
  result <- ifelse(bad, "failed", ifelse(skipped, "skipped", "passed"))
  writeLines(paste(df$file, df$test, result, sep = "\t"), blocks)
}
if (torture) {
  tortured <- Sys.getenv("QUILLON_TORTURED")
  calls <- if (file.exists(tortured)) length(readLines(tortured)) else 0L
  if (calls == 0) stop("torture was asked for, but no call ran under it")
  cat(calls, "calls ran under gctorture()\n")
}
