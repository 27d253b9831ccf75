# Loads quillon and fails unless Rcpp came from the library named as the
# argument, then says which Rcpp that is.
library(quillon)
expected <- commandArgs(trailingOnly = TRUE)[[1]]
rcpp <- dirname(find.package("Rcpp"))
if (normalizePath(rcpp) != normalizePath(expected)) {
  stop("quillon loads Rcpp from ", rcpp, ", not from ", expected)
}
cat("quillon loads Rcpp", format(packageVersion("Rcpp")), "from", rcpp, "\n")
