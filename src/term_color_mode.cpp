#include "rcpp_queries.h"
#include "term_utils.h"

// No probe exists yet, so the color mode is always undetermined.
std::optional<std::string> query_term_color_mode(bool /* flag */) {
  return std::nullopt;
}

// The color mode as a character vector of length 1, NA when undetermined.
Rcpp::CharacterVector term_color_mode_rcpp(bool flag) {
  Rcpp::CharacterVector out(1);
  const std::optional<std::string> mode = query_term_color_mode(flag);
  if (mode) {
    out[0] = *mode;  // #nocov: no probe answers a color mode yet
  } else {
    out[0] = NA_STRING;
  }
  return out;
}
