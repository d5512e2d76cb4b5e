# running_stats with stats, quantiles and variance against the program's
# runs with the same keys: the same rows, the added columns under the result
# file's names after the others, the same warning on the variance's excess
# and the same refusals.

all_stats <- c("sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx")

# Rising times; a large level against a small spread (the variance's excess)
# then plain noise, and a NaN.
level_series <- function(n, seed) {
  set.seed(seed)
  t <- f32(cumsum(sample(c(0.5, 1, 1, 2), n, replace = TRUE)))
  x <- f32(ifelse(seq_len(n) <= n %/% 2, 1e8 + 8 * sample(0:1, n, replace = TRUE), rnorm(n, 3, 0.5)))
  x[n - 40L] <- NaN
  list(t = t, x = x)
}

added_config <- function(tseg, limits, stats, quantiles = NULL, variance = NULL, shape = "", alpha = 0.05) {
  keys <- ""
  if (length(stats)) keys <- paste0(" stats = ", paste0("'", stats, "'", collapse = ", "), ",\n")
  if (length(quantiles)) keys <- paste0(keys, " quantiles = ", paste(number_text(f32(quantiles)), collapse = ", "), ",\n")
  if (!is.null(variance)) keys <- paste0(keys, " variance = '", variance, "',\n")
  sub("&cfg\n", paste0("&cfg\n", keys, shape), config_text(tseg, alpha, limits), fixed = TRUE)
}

# The column header's names of a result text.
header_names <- function(result) {
  line <- regmatches(result, regexpr("\n#  Time[^\n]*", result))
  strsplit(trimws(sub("^\n#", "", line)), " +")[[1L]]
}

test_that("every statistic on, and each with shapes and the exact variance: the program's rows and columns", {
  # stats, quantiles, variance, limits, the shape's keys and arguments
  cases <- list(
    list(all_stats, c(0.05, 0.95), NULL, TRUE, "", list()),
    list(all_stats, c(0, 1 / 3, 1), "exact", FALSE, "", list()),
    list(c("meanci", "sd"), NULL, "exact", TRUE, " anchor = 'centred',\n npmin = 3,\n",
         list(anchor = "centred", npmin = 3)),
    list(c("quantiles", "min", "max"), 0.5, NULL, TRUE, " tstep = 2.5,\n ends = 'all',\n",
         list(tstep = 2.5, ends = "all")),
    list(character(), NULL, "exact", TRUE, "", list())
  )
  s <- level_series(900, 23)
  folder <- scratch()
  for (case in cases) {
    label <- paste(c(case[[1L]], case[[2L]], case[[3L]], case[[4L]]), collapse = " ")
    ran <- run_program(folder, added_config(12, case[[4L]], case[[1L]], case[[2L]], case[[3L]], case[[5L]]),
                       list(s.txt = series_text(s$t, s$x)))
    expect_equal(ran$status, 0L, label = label)
    said <- character()
    w <- withCallingHandlers(
      do.call(running_stats, c(list(s$t, s$x, 12, 0.05, case[[4L]], stats = case[[1L]], quantiles = case[[2L]],
                                    variance = case[[3L]]), case[[6L]])),
      kelvaron_warning = function(c) {
        said <<- c(said, conditionMessage(c))
        invokeRestart("muffleWarning")
      })
    expect_identical(format_rows(w), rows_of(ran$result), label = label)
    expect_identical(names(w), header_names(ran$result), label = label)
    # The warnings are the program's, the excess's among them (not with the
    # exact variance).
    excess <- grepl("exceeds the variance about the exact mean", said, fixed = TRUE)
    expect_identical(sum(excess), as.integer(is.null(case[[3L]])), label = label)
    for (line in said) expect_true(grepl(sub("^kelvaron: warning: ", "", line), ran$stderr, fixed = TRUE), label = line)
    if ("MeanLo" %in% names(w)) expect_identical(is_missing(w$MeanLo), w$Np < 2L, label = label)
  }
})

test_that("the added columns as NA where the file has the fill value, and format_rows writes it back", {
  w <- running_stats(c(1, 2, 10, 11, 12), c(1, 4, 2, 2, 5), 1.5, stats = "meanci")
  expect_identical(is_missing(w$MeanLo), c(FALSE, TRUE))  # point 2 alone
  expect_true(endsWith(strsplit(format_rows(w), "\n")[[1L]][2L], "-.999990E+05  -.999990E+05"))
  # Without the new arguments nothing changes; a column of the user's own is
  # no added statistic.
  plain <- running_stats(c(1, 2, 10, 11, 12), c(1, 4, 2, 2, 5), 1.5)
  expect_identical(names(plain), c("Time", "Mean", "Var", "Np", "VarLo", "VarHi"))
  expect_identical(format_rows(transform(plain, Label = "a")), format_rows(plain))
})

test_that("bad keys are the program's refusals", {
  s <- level_series(50, 25)
  folder <- scratch()
  cases <- list(list(stats = "mode"), list(stats = c("sd", "SD")), list(stats = "quantiles"),
                list(stats = "quantiles", quantiles = 1.5), list(variance = "pop"),
                list(stats = "meanci", alpha = 2, limits = FALSE))
  for (keys in cases) {
    label <- paste(names(keys), unlist(keys), collapse = " ")
    limits <- if (is.null(keys$limits)) TRUE else keys$limits
    ran <- run_program(folder, added_config(10, limits, keys$stats, keys$quantiles, keys$variance,
                                            alpha = if (is.null(keys$alpha)) 0.05 else keys$alpha),
                       list(s.txt = series_text(s$t, s$x)))
    expect_true(ran$status != 0L && is.null(ran$result), label = label)
    e <- tryCatch(do.call(running_stats, c(list(s$t, s$x, 10), keys)), error = function(e) e)
    expect_s3_class(e, "kelvaron_config_error")
    expect_true(grepl(conditionMessage(e), paste(ran$stdout, ran$stderr), fixed = TRUE), label = label)
  }
  expect_error(running_stats(s$t, s$x, 10, stats = 1), class = "kelvaron_argument_error")
  expect_error(running_stats(s$t, s$x, 10, quantiles = "0.5"), class = "kelvaron_argument_error")
  expect_error(running_stats(s$t, s$x, 10, variance = c("exact", "single")), class = "kelvaron_argument_error")
})
