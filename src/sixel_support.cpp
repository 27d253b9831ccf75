#include "rcpp_queries.h"
#include "term_utils.h"

// No probe exists yet, so sixel support is always undetermined.
std::optional<bool> query_sixel_support(bool /* flag */) {
  return std::nullopt;
}

// Sixel support as a logical vector of length 1, NA when undetermined.
Rcpp::LogicalVector query_sixel_support_rcpp(bool flag) {
  Rcpp::LogicalVector out(1);
  const std::optional<bool> supported = query_sixel_support(flag);
  out[0] = supported ? static_cast<int>(*supported) : NA_LOGICAL;
  return out;
}
