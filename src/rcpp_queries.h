// The R-facing queries behind the registered routines. The exports source
// includes this rather than repeating the prototypes, so that a signature
// change in a query source cannot silently disagree with its caller.
#ifndef QUILLON_RCPP_QUERIES_H
#define QUILLON_RCPP_QUERIES_H

#include <Rcpp.h>

Rcpp::CharacterVector term_color_mode_rcpp(bool flag);
Rcpp::LogicalVector query_sixel_support_rcpp(bool flag);
Rcpp::CharacterVector query_tgp_support_rcpp();
Rcpp::IntegerVector screen_dim_cpp();

#endif
