# Makes sure that the library named as the argument holds CRAN's current
# Rcpp, installing it there if it does not hold one yet, and says which
# version it holds. Fails, saying so, when no CRAN mirror is configured or
# CRAN cannot be reached: this check must never pass without CRAN's Rcpp.
lib <- commandArgs(trailingOnly = TRUE)[[1]]
dir.create(lib, showWarnings = FALSE, recursive = TRUE)
installed <- function() {
  desc <- suppressWarnings(packageDescription("Rcpp", lib.loc = lib))
  is.list(desc) && identical(desc$Repository, "CRAN")
}
if (!installed()) {
  repos <- getOption("repos")
  if (!"CRAN" %in% names(repos) || repos[["CRAN"]] %in% c("", "@CRAN@")) {
    stop("no CRAN mirror is configured: set options(repos = c(CRAN = ...))")
  }
  # A mirror may lack one of the index formats and fall back to another
  # with a warning; only an index that cannot be read at all counts.
  available <- tryCatch(suppressWarnings(available.packages(repos = repos)),
                        error = function(e) NULL)
  if (is.null(available) || !"Rcpp" %in% rownames(available)) {
    stop("CRAN cannot be reached, so CRAN's Rcpp cannot be installed")
  }
  install.packages("Rcpp", lib = lib, repos = repos,
                   Ncpus = max(1L, parallel::detectCores()))
  if (!installed()) stop("installing CRAN's Rcpp into ", lib, " failed")
}
cat("Rcpp", packageDescription("Rcpp", lib.loc = lib)$Version, "from CRAN in", lib, "\n")
