# The registered routines, called the way the package's own R code calls them.
routine_names <- c(
  "_quillon_term_color_mode_rcpp",
  "_quillon_query_sixel_support_rcpp",
  "_quillon_query_tgp_support_rcpp",
  "_quillon_screen_dim_cpp"
)

# The routine objects that `useDynLib(.registration = TRUE)` puts in the
# namespace carry the registered argument count, which R checks on each call.
call_routine <- function(name, ...) {
  .Call(get(name, envir = asNamespace("quillon")), ...)
}
