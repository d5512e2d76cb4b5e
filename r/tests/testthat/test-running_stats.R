# running_stats against the program: the same rows, byte for byte, and the
# same refusals.

series <- list(
  core = function() core_series(5000, 1),
  specials = function() with_specials(3000, 2),
  short = function() short_windows(2000, 3),
  long = function() core_series(25000, 4, step = 1.0),
  tiny0 = function() list(t = numeric(0), x = numeric(0)),
  tiny2 = function() list(t = c(1, 2), x = c(3, 4)),
  tiny3 = function() list(t = c(1, 2, 3), x = c(3, 4, 8))
)

# Uneven windows of about 20 and 200 points, NaN and Inf, one- and
# two-point windows (missing limits, NaN variance), long windows without
# limits, degenerate tseg, other levels.
cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  name     tseg   alpha  limits
  core     50     0.05   TRUE
  core     50     0.05   FALSE
  core     500    0.05   TRUE
  core     50     0.01   TRUE
  core     50     0.3173 TRUE
  core     50     1e-5   TRUE
  specials 50     0.05   TRUE
  specials 7      0.05   FALSE
  short    1      0.05   TRUE
  short    0      0.05   TRUE
  short    -1     0.05   TRUE
  short    NaN    0.05   TRUE
  short    Inf    0.05   FALSE
  long     2000   0.05   FALSE
  long     600    0.05   TRUE
  tiny0    1      0.05   TRUE
  tiny2    5      0.05   TRUE
  tiny3    5      0.05   TRUE
  tiny3    5      0.05   FALSE
")

test_that("the rows are the program's", {
  folder <- scratch()
  for (i in seq_len(nrow(cases))) {
    c <- cases[i, ]
    s <- series[[c$name]]()
    ran <- program_windows(folder, s$t, s$x, c$tseg, c$alpha, c$limits)
    label <- paste(c, collapse = " ")
    expect_equal(ran$status, 0L, label = label)
    w <- suppressWarnings(running_stats(s$t, s$x, c$tseg, c$alpha, c$limits))
    expect_identical(format_rows(w), rows_of(ran$result), label = label)
    expect_identical(names(w), c("Time", "Mean", "Var", "Np", if (c$limits) c("VarLo", "VarHi")), label = label)
    expect_type(w$Np, "integer")
    if (c$limits) {
      # Missing limits are NA exactly where a window has fewer than three points.
      expect_identical(is_missing(w$VarLo), w$Np < 3L, label = label)
      expect_identical(is_missing(w$VarHi), w$Np < 3L, label = label)
    }
  }
})

test_that("the example's rows are examples/core7.res's", {
  res <- rawToChar(read_bytes(project_file("examples", "core7.res")))
  s <- read_series(project_file("examples", "core7.txt"))
  expect_identical(format_rows(running_stats(s$t, s$x, 50)), rows_of(res))
  # Its decimals of at most six digits round alike through double.
  d <- read.table(project_file("examples", "core7.txt"))
  expect_identical(format_rows(running_stats(d[[1]], d[[2]], 50)), rows_of(res))
})

test_that("every number is rounded once from double to single", {
  s <- core_series(3000, 5)
  t <- s$t + 1e-4  # between floats
  x <- s$x / 3
  ref <- format_rows(running_stats(f32(t), f32(x), 40))
  expect_identical(format_rows(running_stats(t, x, 40)), ref)
  expect_identical(format_rows(running_stats(t, x, 40 + 1e-9)), ref)  # tseg too
  ints <- seq(0L, 297L, by = 3L)
  expect_identical(format_rows(running_stats(ints, rev(ints), 10L)), format_rows(running_stats(as.double(ints), rev(as.double(ints)), 10)))
})

test_that("NA is the program's NaN, and NaN keeps its sign", {
  folder <- scratch()
  s <- short_windows(300, 9)
  s$x[c(5, 60)] <- NaN
  s$t[100] <- NaN
  ran <- program_windows(folder, s$t, s$x, 1)
  withNA <- s
  withNA$x[c(5, 60)] <- NA
  withNA$t[100] <- NA_real_
  expect_identical(format_rows(suppressWarnings(running_stats(withNA$t, withNA$x, 1))), rows_of(ran$result))
  # NaN with the sign bit set, as the program reads "-NaN": kept through
  # read_series and running_stats.
  text <- gsub(" NaN\n", " -NaN\n", series_text(s$t, s$x))
  ran <- run_program(folder, config_text(1), list(s.txt = text))
  back <- read_series(file.path(folder, "s.txt"))
  expect_identical(format_rows(suppressWarnings(running_stats(back$t, back$x, 1))), rows_of(ran$result))
  expect_false(identical(rows_of(ran$result), rows_of(program_windows(folder, s$t, s$x, 1)$result)))
})

test_that("windows past the reach of the quantile search: the same limits or the same stop", {
  folder <- scratch()
  for (points in c(750, 1031, 12500)) {
    t <- seq(0, points + 1)
    x <- f32(cos(t))
    ran <- program_windows(folder, t, x, points - 1)
    got <- tryCatch(running_stats(t, x, points - 1), kelvaron_numerical_error = function(e) e)
    if (inherits(got, "kelvaron_error")) {
      expect_identical(c(ran$status, got$stdout, got$stderr), c(1L, ran$stdout, ran$stderr))
    } else {
      expect_equal(ran$status, 0L)
      expect_identical(format_rows(got), rows_of(ran$result))
    }
  }
})

test_that("a bad alpha is the configuration's refusal, and unchecked without limits", {
  folder <- scratch()
  s <- short_windows(20, 7)
  for (alpha in c(0, 1, -0.5, 1.5, NaN, Inf, 1e-46)) {
    ran <- program_windows(folder, s$t, s$x, 1, alpha, TRUE)
    e <- tryCatch(running_stats(s$t, s$x, 1, alpha), error = function(e) e)
    expect_s3_class(e, c("kelvaron_config_error", "kelvaron_error"))
    # The program's text, the switch named as the argument is: limits.
    expect_identical(c(ran$status, sub("when varconf is", "when limits is", ran$stderr, fixed = TRUE)),
                     c(1L, paste0("c.cfg:4: ", conditionMessage(e), "\n")))
    expect_identical(format_rows(running_stats(s$t, s$x, 1, alpha, limits = FALSE)),
                     rows_of(program_windows(folder, s$t, s$x, 1, alpha, FALSE)$result))
  }
})

test_that("the window scan's warnings are kelvaron_warning conditions", {
  got <- list()
  w <- withCallingHandlers(running_stats(c(1, 2, 3, 4), c(1, 2, 3, 4), 100),
                           warning = function(w) {
                             got[[length(got) + 1L]] <<- w
                             invokeRestart("muffleWarning")
                           })
  expect_length(got, 1L)
  expect_s3_class(got[[1]], "kelvaron_warning")
  expect_match(conditionMessage(got[[1]]), "^kelvaron: warning: tseg = 100 reaches past the last point")
  expect_identical(nrow(w), 0L)
  op <- options(warn = 2)
  on.exit(options(op))
  expect_error(running_stats(c(1, 2, 3, 4), c(1, 2, 3, 4), 100), "tseg")
})

test_that("a fatal failure of the library is an R error with the program's texts, and R goes on", {
  e <- tryCatch(kelvaron:::deliver(.Call(kelvaron:::kv_nrerror, "a too large, ITMAX too small in gser_s"),
                                   quote(f())),
                error = function(e) e)
  expect_s3_class(e, c("kelvaron_numerical_error", "kelvaron_error", "error"))
  expect_identical(conditionMessage(e), "nrerror: a too large, ITMAX too small in gser_s")
  expect_identical(c(e$stdout, e$stderr), c(" nrerror: a too large, ITMAX too small in gser_s\n",
                                            "program terminated by nrerror\n"))
  expect_identical(e$status, 1L)
  expect_identical(nrow(running_stats(c(1, 2, 3, 4), c(1, 2, 3, 4), 1)), 1L)
})

test_that("arguments that are no series are refused", {
  bad <- list(
    list(matrix(1:4, 2), matrix(1:4, 2), 1),
    list(c(1, 2, 3), c(1, 2), 1),
    list(c("1", "2"), c(1, 2), 1),
    list(c(1i, 2i), c(1, 2), 1),
    list(list(1, 2), c(1, 2), 1),
    list(c(1, 2, 3), c(1, 2, 3), "1"),
    list(c(1, 2, 3), c(1, 2, 3), c(1, 2)),
    list(c(1, 2, 3), c(1, 2, 3), NULL)
  )
  for (args in bad) expect_error(do.call(running_stats, args), class = "kelvaron_argument_error")
  expect_error(running_stats(1:3, 1:3, 1, limits = NA), class = "kelvaron_argument_error")
})

test_that("format_rows refuses columns that are no rows", {
  w <- running_stats(c(1, 2, 3, 4, 5), c(1, 2, 3, 4, 5), 2)
  for (bad in list(w[c("Time", "Mean", "Var")], w[c("Time", "Mean", "Var", "Np", "VarLo")],
                   transform(w, Np = -1L), transform(w, Np = 1.5), transform(w, Np = NA_integer_))) {
    expect_error(format_rows(bad), class = "kelvaron_argument_error")
  }
  expect_identical(format_rows(w[0, ]), "")
})

test_that("an interrupt ends running_stats as an R interrupt, and the next call is as before", {
  # In a child R: an interrupt pending when the call starts is noticed only
  # where the compiled code looks, so without those looks it would escape
  # the tryCatch after the call.
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(kelvaron)",
    "t <- as.double(1:100000); x <- sin(t)",
    "before <- format_rows(running_stats(t[1:500], x[1:500], 10))",
    "for (limits in c(TRUE, FALSE)) {",
    "  got <- tryCatch({",
    "    tools::pskill(Sys.getpid(), tools::SIGINT)",
    "    running_stats(t, x, 10, limits = limits)",
    "    'completed'",
    "  }, interrupt = function(e) 'interrupted')",
    "  cat(got, '')",
    "}",
    "cat(identical(format_rows(running_stats(t[1:500], x[1:500], 10)), before), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE, stderr = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  # R starts a new line on the console at an interrupt.
  expect_identical(scan(text = out, what = "", quiet = TRUE), c("interrupted", "interrupted", "TRUE"))
})

test_that("window shapes and na are the program's keys of the same names", {
  folder <- scratch()
  s <- core_series(2000, 31)
  s$x[c(10, 11, 700)] <- NaN
  # Each row: the keys as the configuration writes them, the arguments.
  shapes <- list(
    list("anchor = 'centred'", list(anchor = "centred")),
    list("anchor = 'backward', ends = 'all'", list(anchor = "backward", ends = "all")),
    list("tstep = 20, npmin = 5", list(tstep = 20, npmin = 5)),
    list("tstep = 7.5, tstart = 40, anchor = 'centered', ends = 'all'",
         list(tstep = 7.5, tstart = 40, anchor = "centered", ends = "all")),
    list("npmin = 12", list(npmin = 12))
  )
  for (limits in c(TRUE, FALSE)) {
    for (shape in shapes) {
      cfg <- sub("\n/\n", paste0(",\n ", shape[[1L]], "\n/\n"), config_text(50, 0.05, limits))
      ran <- run_program(folder, cfg, list(s.txt = series_text(s$t, s$x)))
      expect_equal(ran$status, 0L, label = shape[[1L]])
      w <- suppressWarnings(do.call(running_stats, c(list(s$t, s$x, 50, 0.05, limits), shape[[2L]])))
      expect_identical(names(w), c("Time", "Mean", "Var", "Np", if (limits) c("VarLo", "VarHi"), "Anchor"))
      expect_identical(format_rows(w), rows_of(ran$result), label = shape[[1L]])
    }
  }
  # na = "skip": the pairs of NaN (or NA) values left out first, as a
  # table's missing values are.
  kept <- !is.nan(s$x)
  expect_identical(format_rows(running_stats(s$t, replace(s$x, 11, NA), 50, na = "skip")),
                   format_rows(running_stats(s$t[kept], s$x[kept], 50)))
  expect_false(identical(format_rows(running_stats(s$t, s$x, 50)), format_rows(running_stats(s$t[kept], s$x[kept], 50))))
  # Refusals: the keys' own texts, and times that fall for a centred window.
  e <- tryCatch(running_stats(s$t, s$x, 50, anchor = "middle"), error = function(e) e)
  expect_s3_class(e, "kelvaron_config_error")
  expect_match(conditionMessage(e), "anchor = 'middle'", fixed = TRUE)
  e <- tryCatch(running_stats(c(2, 1, 3), c(1, 2, 3), 5, anchor = "centred"), error = function(e) e)
  expect_s3_class(e, "kelvaron_series_error")
  expect_match(conditionMessage(e), "centred windows need times that rise", fixed = TRUE)
  expect_error(running_stats(s$t, s$x, 50, na = "drop"), class = "kelvaron_argument_error")
})
