# Keeps the source of CRAN's current Rcpp in the folder named as the first
# argument, downloading it when the folder holds none or an older version
# than CRAN's index offers, and, given a library as the second argument,
# makes sure that the library holds that version installed from it. Says
# which version it holds. Fails, saying so, when no CRAN mirror is
# configured or CRAN's index cannot be read: the suites that use it must
# never pass without CRAN's current Rcpp.
args <- commandArgs(trailingOnly = TRUE)
src <- args[[1]]
lib <- if (length(args) > 1) args[[2]] else NULL

repos <- getOption("repos")
if (!"CRAN" %in% names(repos) || repos[["CRAN"]] %in% c("", "@CRAN@")) {
  stop("no CRAN mirror is configured: set options(repos = c(CRAN = ...))")
}
# A mirror may lack one of the index formats and fall back to another
# with a warning; only an index that cannot be read at all counts.
available <- tryCatch(suppressWarnings(available.packages(repos = repos)),
                      error = function(e) NULL)
if (is.null(available) || !"Rcpp" %in% rownames(available)) {
  stop("CRAN's index cannot be read, so CRAN's current Rcpp cannot be had")
}
current <- available["Rcpp", "Version"]

dir.create(src, showWarnings = FALSE, recursive = TRUE)
tarball <- file.path(src, sprintf("Rcpp_%s.tar.gz", current))
if (!file.exists(tarball)) {
  unlink(list.files(src, "^Rcpp_.*\\.tar\\.gz$", full.names = TRUE))
  got <- download.packages("Rcpp", destdir = src, available = available, repos = repos)
  if (nrow(got) != 1 || normalizePath(got[1, 2]) != normalizePath(tarball)) {
    stop("downloading CRAN's Rcpp ", current, " into ", src, " failed")
  }
}
cat("Rcpp", current, "from CRAN:", tarball, "\n")

if (!is.null(lib)) {
  dir.create(lib, showWarnings = FALSE, recursive = TRUE)
  held <- function() {
    desc <- suppressWarnings(packageDescription("Rcpp", lib.loc = lib))
    if (is.list(desc) && identical(desc$Repository, "CRAN")) desc$Version else ""
  }
  if (held() != current) {
    if (!nzchar(Sys.getenv("MAKEFLAGS"))) {
      Sys.setenv(MAKEFLAGS = paste0("-j", parallel::detectCores()))
    }
    install.packages(tarball, lib = lib, repos = NULL, type = "source")
    if (held() != current) stop("installing CRAN's Rcpp ", current, " into ", lib, " failed")
  }
  cat("Rcpp", held(), "installed in", lib, "\n")
}
