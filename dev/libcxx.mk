# Makevars for R packages built with clang and libc++, the compiler and
# standard library of CRAN's macOS machines (R_MAKEVARS_USER). Rcpp must be
# built this way too: a libc++ string must never reach libstdc++ code.
CLANGXX = clang++-14 -stdlib=libc++
CXX = $(CLANGXX) -std=gnu++14
CXX11 = $(CLANGXX)
CXX14 = $(CLANGXX)
CXX17 = $(CLANGXX)
CXX20 = $(CLANGXX)
CXXFLAGS = -g -O2
CXX11FLAGS = -g -O2
CXX14FLAGS = -g -O2
CXX17FLAGS = -g -O2
CXX20FLAGS = -g -O2
CC = clang-14
CFLAGS = -g -O2
