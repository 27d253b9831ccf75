// The library's boundary with R: the four .Call entry wrappers, the routine
// table and the init function.
//
// The wrappers follow the shape that Rcpp::compileAttributes() generates, but
// this file is written by hand and carries no Rcpp attributes, so running
// compileAttributes() neither regenerates nor replaces it. The routine table
// and the init function have to stay exactly as they are: the init function
// also turns off R's lookup of unregistered symbols.

#include "rcpp_queries.h"

#include <R_ext/Rdynload.h>

// Rcpp::as<bool> refuses a value it cannot coerce to logical by throwing only
// where NDEBUG is defined: a debug build (devtools::load_all() compiles with
// -UNDEBUG) prints the message and aborts, ending the R session. Refusing
// those types here, after the length test that as<bool> makes first, raises
// Rcpp's own condition with Rcpp's own message in every build.
static SEXP coercible_flag(SEXP flag) {
    if (Rf_length(flag) != 1) return flag;
    switch (TYPEOF(flag)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
        return flag;
    default:
        throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                                   Rf_type2char(TYPEOF(flag)), Rf_type2char(LGLSXP));
    }
}

RcppExport SEXP _quillon_term_color_mode_rcpp(SEXP flagSEXP) {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter< bool >::type flag(coercible_flag(flagSEXP));
    rcpp_result_gen = Rcpp::wrap(term_color_mode_rcpp(flag));
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP _quillon_query_sixel_support_rcpp(SEXP flagSEXP) {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter< bool >::type flag(coercible_flag(flagSEXP));
    rcpp_result_gen = Rcpp::wrap(query_sixel_support_rcpp(flag));
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP _quillon_query_tgp_support_rcpp() {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = Rcpp::wrap(query_tgp_support_rcpp());
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP _quillon_screen_dim_cpp() {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = Rcpp::wrap(screen_dim_cpp());
    return rcpp_result_gen;
END_RCPP
}

static const R_CallMethodDef call_routines[] = {
    {"_quillon_term_color_mode_rcpp",     (DL_FUNC) &_quillon_term_color_mode_rcpp,     1},
    {"_quillon_query_sixel_support_rcpp", (DL_FUNC) &_quillon_query_sixel_support_rcpp, 1},
    {"_quillon_query_tgp_support_rcpp",   (DL_FUNC) &_quillon_query_tgp_support_rcpp,   0},
    {"_quillon_screen_dim_cpp",           (DL_FUNC) &_quillon_screen_dim_cpp,           0},
    {NULL, NULL, 0}
};

RcppExport void R_init_quillon(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
