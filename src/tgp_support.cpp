#include "rcpp_queries.h"
#include "term_utils.h"

// No probe exists yet, so TGP support is always undetermined.
tgp_support_status query_tgp_support() {
  return tgp_support_status::undetermined;
}

// TGP support as a character vector of length 1, NA when undetermined.
// The status is text rather than logical so that later probes can tell
// apart more than yes and no.
Rcpp::CharacterVector query_tgp_support_rcpp() {
  Rcpp::CharacterVector out(1);
  switch (query_tgp_support()) {
  case tgp_support_status::undetermined:
    out[0] = NA_STRING;
    break;
  }
  return out;
}
