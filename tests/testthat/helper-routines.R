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
# Torture covers the call alone: the routine, and for a refusal what the
# routine builds on its way to R, up to the moment it hands the condition to
# stop(). The strict barrier makes every collection a full one, 30 to 40 ms
# with quillon's imports loaded, and R's own code after that point would
# cost three times what the routine does: stop()'s dispatch to
# conditionMessage() and conditionCall(), then the handlers that R and
# testthat run. No code of the routine's runs again once stop() is called,
# and the strict barrier still stops at any freed object that R's code then
# reads from the condition. An error that R raises itself, such as a refused
# argument count, ends torture in the calling handler.
under_torture <- function(call) {
  if (!identical(Sys.getenv("QUILLON_GCTORTURE"), "true")) {
    return(call())
  }
  restore_stop <- end_torture_at_stop()
  on.exit({
    gctorture(FALSE)
    restore_stop()
    note_tortured()
  })
  withCallingHandlers(
    {
      gctorture(TRUE)
      call()
    },
    error = function(e) gctorture(FALSE)
  )
}

# Rcpp raises a refusal by evaluating `stop(condition)` in base's
# environment. This binds base's stop() to one that ends torture and hands
# on to the original, and returns a function that puts the original back.
end_torture_at_stop <- function() {
  original <- get("stop", envir = baseenv())
  rebind <- function(value) {
    unlockBinding("stop", baseenv())
    on.exit(lockBinding("stop", baseenv()))
    assign("stop", value, envir = baseenv())
  }
  rebind(function(...) {
    gctorture(FALSE)
    original(...)
  })
  function() rebind(original)
}

note_tortured <- function() {
  tally <- Sys.getenv("QUILLON_TORTURED")
  if (nzchar(tally)) cat("tortured\n", file = tally, append = TRUE)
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

# An answer or an error, as one comparable value. Under torture the call
# runs in the torture worker (below) when there is one.
outcome_of <- function(routine, value) {
  worker <- torture_worker()
  if (!is.null(worker)) {
    on.exit(note_tortured())
    got <- parallel::clusterCall(worker, worker_call, routine, value)[[1]]
  } else {
    got <- tryCatch(call_routine(routine, value), error = identity)
  }
  if (!inherits(got, "error")) {
    return(list(answer = got))
  }
  list(class = class(got), message = conditionMessage(got))
}

# Under the strict barrier every collection is a full one, and its cost grows
# with the live heap: the test process's, with testthat and what it loads,
# is about a third larger than that of a process holding only quillon and
# its imports, and its calls run deeper, which lengthens what R and Rcpp
# build on the way to a condition. A refused flag took 13 s under torture
# there and 5 s in such a process. So under torture outcome_of() sends its
# calls to a second R process, the same R started with no default packages,
# which loads quillon from the library the tests use and nothing else. The
# values and the outcomes travel serialized; an outcome is a plain value, so
# it arrives as the call gave it. A pkgload build is not in a library that
# a second process could load, so there the calls stay in this process.
torture_worker <- local({
  cluster <- NULL
  function() {
    if (!identical(Sys.getenv("QUILLON_GCTORTURE"), "true")) {
      return(NULL)
    }
    if (is.null(cluster)) {
      path <- getNamespaceInfo(asNamespace("quillon"), "path")
      if (!file.exists(file.path(path, "Meta", "package.rds"))) {
        return(NULL)
      }
      cluster <<- parallel::makePSOCKcluster(
        1,
        rscript = file.path(R.home("bin"), "Rscript"),
        rscript_args = c("--vanilla", "--default-packages=NULL"),
        methods = FALSE
      )
      withr::defer(stop_worker(cluster), envir = testthat::teardown_env())
      worker <- parallel::clusterCall(
        cluster, start_worker, dirname(path), quillon_dll()[["path"]],
        routine_names, end_torture_at_stop
      )[[1]]
      if (!identical(worker$home, R.home())) {
        stop("the torture worker runs ", worker$home, ", not ", R.home())
      }
      # The worker is no child that ending this process would end.
      note_progress("worker", worker$pid)
    }
    cluster
  }
})

# Notes the CPU time the worker used, which no one waits for, and ends it.
stop_worker <- function(cluster) {
  if (nzchar(Sys.getenv("QUILLON_PROGRESS"))) {
    used <- parallel::clusterCall(cluster, function() {
      sum(proc.time()[c("user.self", "sys.self")])
    })[[1]]
    note_progress("worker cpu", used)
  }
  parallel::stopCluster(cluster)
}

# What the worker runs. Their environment is the base one, so that they
# travel without the frames of the tests that defined them.
start_worker <- function(library, dll, routines, end_torture_at_stop) {
  ns <- loadNamespace("quillon", lib.loc = library)
  loaded <- getLoadedDLLs()[["quillon"]][["path"]]
  if (normalizePath(loaded) != normalizePath(dll)) {
    stop("the torture worker loaded quillon's library from ", loaded,
         ", not from ", dll)
  }
  # A first refusal, not under torture, loads what R calls on the way to a
  # condition from its lazy-load store, as the test process has long done;
  # under torture that loading took longer than three refusals.
  for (routine in routines) {
    try(.Call(get(routine, envir = ns), "x"), silent = TRUE)
  }
  # The worker runs nothing but tortured calls (see under_torture()).
  end_torture_at_stop()
  list(home = R.home(), pid = Sys.getpid())
}
# The answer, or the condition the call raised, as under_torture() makes it.
worker_call <- function(routine, value) {
  routine <- get(routine, envir = asNamespace("quillon"))
  on.exit(gctorture(FALSE))
  tryCatch(
    withCallingHandlers(
      {
        gctorture(TRUE)
        .Call(routine, value)
      },
      error = function(e) gctorture(FALSE)
    ),
    error = identity
  )
}
environment(start_worker) <- baseenv()
environment(worker_call) <- baseenv()
environment(end_torture_at_stop) <- baseenv()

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
  for (number in taken) {
    cases[[number]]$number <- number
    cases[[number]]$table <- table
  }
  cases[taken]
}

# With QUILLON_PROGRESS naming a file, each case that a test takes from a
# table adds a line to it, as dev/testthat.R's reporter adds one for each
# file, test and expectation, so that a run that stops making progress can
# be named by the case it stopped in. The case's label and whatever else
# the test names go in the line.
note_case <- function(case, ...) {
  note_progress("case", sprintf(
    "case %d of the %s (%s)", case$number, case$table,
    paste(c(case$label, ...), collapse = ", ")
  ))
}

# A line of the progress file, in dev/testthat.R's form: the seconds since R
# started, the kind of note and what it says.
note_progress <- function(kind, what) {
  progress <- Sys.getenv("QUILLON_PROGRESS")
  if (nzchar(progress)) {
    cat(proc.time()[["elapsed"]], "\t", kind, "\t", what, "\n",
        file = progress, append = TRUE, sep = "")
  }
}
