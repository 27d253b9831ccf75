# The registered routines, called the way the package's own R code calls them.
routine_names <- c(
  "_quillon_term_color_mode_rcpp",
  "_quillon_query_sixel_support_rcpp",
  "_quillon_query_tgp_support_rcpp",
  "_quillon_screen_dim_cpp"
)

# The DLL that the loaded namespace uses: devtools::load_all() loads each new
# build beside the ones before it, all named "quillon", and a lookup by that
# name alone may find an older one.
quillon_dll <- function() {
  getNamespaceInfo(asNamespace("quillon"), "DLLs")[["quillon"]]
}

# The routines that take a flag, with what each answers for any flag it accepts.
flag_answers <- list(
  "_quillon_term_color_mode_rcpp" = NA_character_,
  "_quillon_query_sixel_support_rcpp" = NA
)

# The routine objects that `useDynLib(.registration = TRUE)` puts in the
# namespace carry the registered argument count, which R checks on each call.
call_routine <- function(name, ...) {
  routine <- get(name, envir = asNamespace("quillon"))
  under_torture(function() .Call(routine, ...))
}

# An exported function, called the way users call it.
call_exported <- function(f) under_torture(f)

# With QUILLON_GCTORTURE=true in the environment, every call runs under
# gctorture(), so that an object the native code fails to protect is
# collected at once. Only an R built with --enable-strict-barrier, as the
# test command's testthat-gctorture and testthat-valgrind suites use, then
# notices: it marks what it frees, stops with "unprotected object ...
# encountered" when such an object is used, and lets valgrind see its heap.
# An R without it, such as Debian's, leaves the old value in the freed
# memory, and nothing notices. Each tortured call adds a line to the file
# named by QUILLON_TORTURED, so that a run can tell that torture was on.
#
# Torture covers the call alone, its error included up to the moment R
# signals it. The strict barrier makes every collection a full one, about
# 40 ms here, so the handlers that R and testthat run after the signal
# would take minutes under torture.
under_torture <- function(call) {
  if (!identical(Sys.getenv("QUILLON_GCTORTURE"), "true")) {
    return(call())
  }
  on.exit({
    gctorture(FALSE)
    tally <- Sys.getenv("QUILLON_TORTURED")
    if (nzchar(tally)) cat("tortured\n", file = tally, append = TRUE)
  })
  withCallingHandlers(
    {
      gctorture(TRUE)
      call()
    },
    error = function(e) gctorture(FALSE)
  )
}

# One call of each routine that answers, and one whose flag is refused,
# named for what they call.
answering_calls <- list(
  term_color_mode_rcpp = function() {
    call_routine("_quillon_term_color_mode_rcpp", TRUE)
  },
  query_sixel_support_rcpp = function() {
    call_routine("_quillon_query_sixel_support_rcpp", FALSE)
  },
  query_tgp_support_rcpp = function() {
    call_routine("_quillon_query_tgp_support_rcpp")
  },
  screen_dim_cpp = function() call_routine("_quillon_screen_dim_cpp")
)
all_calls <- c(answering_calls, list(
  "refused query_sixel_support_rcpp" = function() {
    try(call_routine("_quillon_query_sixel_support_rcpp", "x"), silent = TRUE)
  }
))

# An answer or an error, as one comparable value.
outcome_of <- function(routine, value) {
  got <- tryCatch(call_routine(routine, value), error = identity)
  if (!inherits(got, "error")) {
    return(list(answer = got))
  }
  list(class = class(got), message = conditionMessage(got))
}

# The cases of a table that this run takes. With QUILLON_SHARD=k/n in the
# environment, the run is shard k of n side by side. Shard 1 runs the files
# that deal out no table, which take about as long as a share of the
# tables, so the other shards share out the cases; QUILLON_CASES names a
# file where a shard notes each case it took, so that the shards can be
# shown to cover the table.
shard_cases <- function(cases, table) {
  shard <- Sys.getenv("QUILLON_SHARD")
  if (!nzchar(shard)) {
    return(cases)
  }
  k_of_n <- as.integer(strsplit(shard, "/", fixed = TRUE)[[1]])
  taken <- seq_along(cases)
  if (k_of_n[[2]] > 1) {
    taken <- which((taken - 1L) %% (k_of_n[[2]] - 1L) == k_of_n[[1]] - 2L)
  }
  noted <- sprintf("%s\t%d\t%d", table, length(cases), taken)
  cat(noted, file = Sys.getenv("QUILLON_CASES"), sep = "\n", append = TRUE)
  cases[taken]
}
