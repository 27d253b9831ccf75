# Joins the shards of one testthat run (dev/suites/lib.sh's
# testthat_shards) into the counts of one: a block that several shards ran
# failed if it failed in any, was skipped if it was skipped in all, and
# passed otherwise. Stops unless the shards together ran every case of every
# table exactly once, and says what they ran.
# Usage: Rscript dev/suites/shards.R PREFIX SHARDS COUNTS, reading
# PREFIX.K.blocks and PREFIX.K.cases for K in 1..SHARDS, writing
# "<passed> <failed> <skipped>" to COUNTS.
args <- commandArgs(trailingOnly = TRUE)
prefix <- args[[1]]
shards <- as.integer(args[[2]])
counts <- args[[3]]

shard_file <- function(k, kind) sprintf("%s.%d.%s", prefix, k, kind)
read_shards <- function(kind, col_names) {
  do.call(rbind, lapply(seq_len(shards), function(k) {
    path <- shard_file(k, kind)
    if (!file.exists(path)) stop("shard ", k, " wrote no ", path)
    if (file.size(path) == 0) return(NULL)
    rows <- utils::read.delim(path, header = FALSE, col.names = col_names,
                              quote = "", colClasses = "character")
    cbind(rows, shard = rep(k, nrow(rows)))
  }))
}

blocks <- read_shards("blocks", c("file", "test", "result"))
key <- paste(blocks$file, blocks$test, sep = "\r")
joined <- vapply(split(blocks$result, key), function(results) {
  if (any(results == "failed")) "failed"
  else if (all(results == "skipped")) "skipped"
  else "passed"
}, character(1))

cases <- read_shards("cases", c("table", "total", "index"))
tables <- split(cases, cases$table)
if (length(tables) == 0) stop("no shard ran a table of cases")
for (name in names(tables)) {
  ran <- as.integer(tables[[name]]$index)
  total <- unique(as.integer(tables[[name]]$total))
  if (length(total) != 1 || !identical(sort(ran), seq_len(total))) {
    stop("the shards did not run each of the ", name, " exactly once: ",
         "ran ", length(ran), " (", length(unique(ran)), " distinct) of ",
         paste(total, collapse = "/"))
  }
  per_shard <- tabulate(tables[[name]]$shard, shards)
  cat(sprintf("shards: %d ran all %d %s once each (%s)\n", shards, total, name,
              paste(per_shard, collapse = " + ")))
}

writeLines(sprintf("%d %d %d", sum(joined == "passed"), sum(joined == "failed"),
                   sum(joined == "skipped")), counts)
