# Makes sure that the library named as the argument holds CRAN's current
# Rcpp: installs it there when the library holds none, or an older version
# than CRAN's index offers, and says which version it holds. Fails, saying
# so, when no CRAN mirror is configured or CRAN's index cannot be read:
# this check must never pass without CRAN's current Rcpp.
lib <- commandArgs(trailingOnly = TRUE)[[1]]
dir.create(lib, showWarnings = FALSE, recursive = TRUE)

repos <- getOption("repos")
if (!"CRAN" %in% names(repos) || repos[["CRAN"]] %in% c("", "@CRAN@")) {
  stop("no CRAN mirror is configured: set options(repos = c(CRAN = ...))")
}
# A mirror may lack one of the index formats and fall back to another
# with a warning; only an index that cannot be read at all counts.
available <- tryCatch(suppressWarnings(available.packages(repos = repos)),
                      error = function(e) NULL)
if (is.null(available) || !"Rcpp" %in% rownames(available)) {
  stop("CRAN's index cannot be read, so CRAN's current Rcpp cannot be installed")
}
current <- package_version(available["Rcpp", "Version"])

held <- function() {
  desc <- suppressWarnings(packageDescription("Rcpp", lib.loc = lib))
  if (!is.list(desc) || !identical(desc$Repository, "CRAN")) return(NULL)
  package_version(desc$Version)
}
if (is.null(held()) || held() < current) {
  install.packages("Rcpp", lib = lib, repos = repos,
                   Ncpus = max(1L, parallel::detectCores()))
  if (is.null(held()) || held() < current) {
    stop("installing CRAN's Rcpp ", current, " into ", lib, " failed")
  }
}
cat("Rcpp", format(held()), "from CRAN (current:", format(current), ") in", lib, "\n")
