#include "rcpp_queries.h"
#include "term_utils.h"

#include <array>

// The screen dimensions; four zeros while the terminal is not probed.
Rcpp::IntegerVector screen_dim_cpp() {
  const std::array<int, 4> dims{0, 0, 0, 0};
  return Rcpp::IntegerVector(dims.begin(), dims.end());
}

// No key is read yet: reading would block R's console.
int getch() {
  return 0;
}

// Assumed true until the terminal is actually queried.
bool device_ansi_response_ok() {
  return true;
}
