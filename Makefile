# Developer commands for quillon; none of this is part of the package.
.PHONY: run test bench bench-figure document readme coverage site

# Installs what is missing and prints what quillon knows about this terminal.
run:
	@bash dev/run.sh

# Installs what is missing and runs every test suite side by side, on
# QUILLON_JOBS cores or all of them; dev/test.sh runs some of them.
test:
	@bash dev/test.sh

# Times the passthrough envelope and the replace-all against their baselines;
# the figures go into build/bench. bench-figure also replaces the picture
# that bench/README.md shows.
bench:
	@bash dev/bench.sh

bench-figure:
	@bash dev/bench.sh --update-figure

# Installs roxygen2 if it is missing and regenerates NAMESPACE and man/ from
# the roxygen comments. roxygen2 sources the R files instead of compiling,
# so no Rcpp tool touches src/.
document:
	@bash dev/deps.sh Rscript R:roxygen2
	Rscript -e 'roxygen2::roxygenise()'

# Knits README.Rmd into README.md with the quillon that make run builds, so
# that the README shows what the code prints.
readme: run
	@bash dev/deps.sh Rscript R:rmarkdown pandoc
	R_LIBS="$(CURDIR)/build/lib" Rscript -e 'rmarkdown::render("README.Rmd", quiet = TRUE)'

# Line coverage of R/ and src/ by every test, R and native, in
# build/coverage/coverage.txt: the total and the lines no test runs.
coverage:
	@bash dev/deps.sh Rscript R:Rcpp R:testthat R:withr R:covr make g++ cmake gcovr /usr/include/gtest/gtest.h /usr/include/simde/x86/avx512.h
	@bash dev/suites/coverage.sh build/coverage

# Builds the pkgdown site into build/site, offline.
site:
	@bash dev/deps.sh Rscript R:Rcpp R:pkgdown node npm
	@bash dev/build-site.sh build
