# One line coverage figure for R/ and src/, run by every test there is:
# covr over the testthat files counts the R code, and gcovr reads gcov's
# counts for the C++ from both the package that those tests ran (the
# routines as R calls them) and the GoogleTest programs (the envelope and
# the byte kernels, SSE2 and portable). A line is covered when any run
# executed it. gcovr reads the C++ rather than covr, whose parser drops a
# line that gcov marks as partly run ("113*"). Lines marked `# nocov`, or
# inside `# nocov start` ... `# nocov end`, are not counted, each mark with
# its reason beside it.
# Usage: Rscript dev/coverage-report.R TREE NATIVE-BUILD REPORT, where TREE is a
# copy of the sources and NATIVE-BUILD a build of it with QUILLON_COVERAGE
# whose tests have run. Writes the report, prints it, and exits non-zero
# when a counted line of R/ or src/ was run by no test.
args <- commandArgs(trailingOnly = TRUE)
tree <- normalizePath(args[[1]])
native_build <- normalizePath(args[[2]])
report <- args[[3]]

# clean = FALSE leaves gcov's data from the package build in TREE/src.
from_covr <- covr::tally_coverage(
  covr::package_coverage(tree, type = "tests", quiet = TRUE, clean = FALSE),
  by = "line"
)
from_covr <- from_covr[startsWith(from_covr$filename, "R/"),
                       c("filename", "line", "value")]

gcovr_json <- tempfile(fileext = ".json")
unlink(list.files(file.path(tree, "src"), "\\.gcov$", full.names = TRUE))
status <- system2("gcovr", c("--root", tree, "--filter", file.path(tree, "src/"),
                             "--json", gcovr_json, file.path(tree, "src"), native_build))
if (status != 0) stop("gcovr failed")
gcovr_files <- jsonlite::fromJSON(gcovr_json, simplifyVector = FALSE)$files
from_gcov <- do.call(rbind, lapply(gcovr_files, function(f) {
  lines <- Filter(function(l) !isTRUE(l[["gcovr/noncode"]]), f$lines)
  data.frame(
    filename = rep(f$file, length(lines)),
    line = vapply(lines, function(l) as.integer(l$line_number), integer(1)),
    value = vapply(lines, function(l) as.numeric(l$count), numeric(1))
  )
}))

counts <- aggregate(value ~ filename + line, rbind(from_covr, from_gcov), sum)
# A source whose every line is marked still had its counts read.
counted_files <- unique(counts$filename)

# covr leaves the marked lines out of its own counts; gcov's need the same.
excluded_lines <- function(file) {
  text <- readLines(file.path(tree, file))
  starts <- grep("#\\s*nocov\\s+start", text)
  ends <- grep("#\\s*nocov\\s+end", text)
  if (length(starts) != length(ends) || any(starts > ends)) {
    stop(file, ": unbalanced nocov start/end marks")
  }
  blocks <- unlist(Map(seq, starts, ends), use.names = FALSE)
  union(grep("#\\s*nocov", text), blocks)
}
kept <- unlist(lapply(split(counts, counts$filename), function(rows) {
  !rows$line %in% excluded_lines(rows$filename[[1]])
}), use.names = FALSE)
counts <- counts[order(counts$filename, counts$line), ][kept, ]

ranges <- function(lines) {
  if (length(lines) == 0) return("")
  breaks <- cumsum(c(1, diff(lines) != 1))
  spans <- vapply(split(lines, breaks), function(run) {
    if (length(run) == 1) format(run) else paste0(run[1], "-", run[length(run)])
  }, character(1))
  paste(spans, collapse = ",")
}
by_file <- lapply(split(counts, counts$filename), function(rows) {
  data.frame(
    file = rows$filename[[1]],
    lines = nrow(rows),
    covered = sum(rows$value > 0),
    missing = ranges(rows$line[rows$value == 0])
  )
})
table <- do.call(rbind, by_file)
# A source with code that is missing from both runs' counts would drop out
# of the total.
r_files <- file.path("R", list.files(file.path(tree, "R"), "\\.R$"))
has_functions <- vapply(file.path(tree, r_files), function(f) {
  any(grepl("function(", readLines(f), fixed = TRUE))
}, logical(1))
sources <- c(r_files[has_functions],
             file.path("src", list.files(file.path(tree, "src"), "\\.cpp$")))
unseen <- setdiff(sources, counted_files)
if (length(unseen) > 0) stop("no counts for ", paste(unseen, collapse = ", "))
total <- sum(table$covered) / sum(table$lines)
lines <- c(
  sprintf("%-28s %6s %8s %7s  %s", "file", "lines", "covered", "cover", "not run"),
  sprintf("%-28s %6d %8d %6.1f%%  %s", table$file, table$lines, table$covered,
          100 * table$covered / table$lines, table$missing),
  sprintf("%-28s %6d %8d %6.1f%%", "total", sum(table$lines), sum(table$covered),
          100 * total)
)
writeLines(lines, report)
writeLines(lines)
quit(status = as.integer(any(table$covered < table$lines)))
