# read_series, run and read_result against the program: the same pairs,
# results, refusals and texts.

# Layouts the reading rules take: separators, exponent letters, repeat and
# null forms, CR LF, a byte-order mark, text after the pair and after the
# data, and a decimal between two floats that double would round to a tie.
layouts <- list(
  plain = "# c\n1.5 2.5\n2.0 3.0\n2.5 1.0\n4.0 2.0\n",
  forms = "# c\n1.5,2.5\n2.0D0 3.0E0\n2*0.5\n, 7\n3.0 2.5 # remark\n4.5\n6.0\n5.0 1.0 /\n9.0 4x\n10 10\n",
  crlf_bom = c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw("# c\r\n1 2\r\n\r\n2 3\r\n3 nan\r\n4 -inf\r\n5 1\r\n")),
  tie = "# c\n1.00000005960464477539062500001 1\n1.0 2\n1.00000005960464477539062500001 3\n2 4\n3 5\n"
)

test_that("read_series reads as the program: its windows are the program's on the same file", {
  folder <- scratch()
  for (name in names(layouts)) {
    ran <- run_program(folder, config_text(10), list(s.txt = layouts[[name]]))
    expect_equal(ran$status, 0L, label = name)
    s <- suppressWarnings(read_series(file.path(folder, "s.txt")))
    expect_identical(names(s), c("t", "x"))
    expect_identical(format_rows(suppressWarnings(running_stats(s$t, s$x, 10))), rows_of(ran$result), label = name)
  }
  # Through double the decimal lands on a tie between two floats and goes
  # to the even one; the program's single rounding does not.
  s <- read_series(file.path(folder, "s.txt"))
  expect_identical(s$t[1], 1 + 2^-23)
  expect_identical(f32(as.numeric("1.00000005960464477539062500001")), 1)
})

test_that("the example's series", {
  s <- read_series(project_file("examples", "core7.txt"))
  expect_length(s$t, 420L)
  expect_identical(s$t[1:2], f32(c(3.14, 8.35)))
})

# Every warning case of the program's tests: run gives the program's warning
# lines, in order, as kelvaron_warning conditions, and the same result (or
# the same stop after them); read_series gives the series reader's.
test_that("warnings are the program's", {
  cases <- sub("\\.cfg$", "", list.files(project_file("tests", "driver", "warning_cases"), "\\.cfg$"))
  expect_gt(length(cases), 10L)
  folder <- scratch()
  collect <- function(code) {
    lines <- character()
    value <- withCallingHandlers(tryCatch(code, kelvaron_error = function(e) e),
                                 kelvaron_warning = function(w) {
                                   lines <<- c(lines, conditionMessage(w))
                                   invokeRestart("muffleWarning")
                                 })
    list(lines = lines, value = value)
  }
  for (case in cases) {
    source <- project_file("tests", "driver", "warning_cases", case)
    ran <- run_program(folder, rawToChar(read_bytes(paste0(source, ".cfg"))),
                       list(s.txt = read_bytes(paste0(source, ".txt"))))
    said <- in_folder(folder, collect(run("c.cfg")))
    text <- joined(said$lines)
    if (ran$status == 0L) {
      expect_identical(text, ran$stderr, label = case)
      expect_identical(rawToChar(read_bytes(file.path(folder, "r.res"))), ran$result, label = case)
    } else {
      expect_s3_class(said$value, "kelvaron_error")
      expect_identical(paste0(text, said$value$stderr), ran$stderr, label = case)
    }
    read <- in_folder(folder, collect(read_series("s.txt")))
    expect_true(all(vapply(read$lines, function(l) grepl(l, ran$stderr, fixed = TRUE), TRUE)), label = case)
  }
})

test_that("read_series refuses as the program does, with its texts", {
  refusals <- list(missing = NULL, folder = "<dir>", empty = "", comments_only = "# a\n# b\n")
  for (case in names(refusals)) {
    folder <- scratch()
    content <- refusals[[case]]
    if (identical(content, "<dir>")) dir.create(file.path(folder, "s.txt"))
    else if (!is.null(content)) write_bytes(file.path(folder, "s.txt"), content)
    ran <- run_program(folder, config_text(10))
    e <- tryCatch(in_folder(folder, read_series("s.txt")), error = function(e) e)
    expect_s3_class(e, "kelvaron_error")
    expect_identical(c(ran$status, e$stdout, e$stderr), c(1L, ran$stdout, ran$stderr), label = case)
    expect_true(startsWith(conditionMessage(e), strsplit(trimws(ran$stdout), "\n")[[1]][1]), label = case)
    if (case == "missing") {
      expect_s3_class(e, "kelvaron_file_error")
      expect_identical(list(e$errno, e$file), list(2L, "s.txt"))
    }
  }
})

test_that("run writes the program's result and replaces the old one as the program does", {
  s <- core_series(3000, 21)
  s$t[100] <- NaN
  for (args in list(list(25, TRUE), list(25, FALSE), list(-1, TRUE))) {
    folder <- scratch()
    ref <- run_program(folder, config_text(args[[1]], 0.05, args[[2]]), list(s.txt = series_text(s$t, s$x)))$result
    res <- file.path(folder, "r.res")
    writeLines("an old result", res)
    Sys.chmod(res, "640")
    expect_null(suppressWarnings(in_folder(folder, run("c.cfg"))))
    expect_identical(rawToChar(read_bytes(res)), ref)
    expect_identical(sort(list.files(folder, all.files = TRUE, no.. = TRUE)), c("c.cfg", "r.res", "s.txt"))
    expect_identical(as.character(file.mode(res)), "640")
  }
})

test_that("run refuses as the program does, with its texts, and keeps the old result", {
  refusals <- list(
    no_configuration = list(NULL, list(), "kelvaron_file_error"),
    unknown_key = list("&cfg\n tseg = 5, width = 3\n/\n", list(), "kelvaron_config_error"),
    bad_alpha = list(config_text(5, 1.5), list(s.txt = "1 2\n"), "kelvaron_config_error"),
    result_is_the_config = list(config_text(5, fnout = "c.cfg"), list(s.txt = "1 2\n"), "kelvaron_config_error"),
    result_is_the_series = list(config_text(5, fnout = "./s.txt"), list(s.txt = "1 2\n"), "kelvaron_config_error"),
    no_series = list(config_text(5), list(), "kelvaron_file_error"),
    empty_series = list(config_text(5), list(s.txt = ""), "kelvaron_series_error"),
    no_result_folder = list(config_text(5, fnout = "no/r.res"), list(s.txt = "1 2\n2 3\n3 4\n"), "kelvaron_file_error")
  )
  for (case in names(refusals)) {
    r <- refusals[[case]]
    folder <- scratch()
    old <- charToRaw("an old result\n")
    write_bytes(file.path(folder, "r.res"), old)
    for (name in names(r[[2]])) write_bytes(file.path(folder, name), r[[2]][[name]])
    if (!is.null(r[[1]])) write_bytes(file.path(folder, "c.cfg"), r[[1]])
    out <- tempfile()
    err <- tempfile()
    status <- in_folder(folder, system2(program_path(), "c.cfg", stdout = out, stderr = err))
    said <- character()
    e <- withCallingHandlers(tryCatch(in_folder(folder, run("c.cfg")), error = function(e) e),
                             kelvaron_warning = function(w) {
                               said <<- c(said, paste0(conditionMessage(w), "\n"))
                               invokeRestart("muffleWarning")
                             })
    expect_s3_class(e, r[[3]])
    text <- function(f) if (file.size(f) > 0) rawToChar(read_bytes(f)) else ""
    expect_identical(c(status, e$stdout, paste0(paste(said, collapse = ""), e$stderr)),
                     c(1L, text(out), text(err)), label = case)
    expect_identical(read_bytes(file.path(folder, "r.res")), old, label = case)
    expect_false(any(grepl(".kelvaron-", list.files(folder, all.files = TRUE), fixed = TRUE)), label = case)
  }
})

test_that("read_result reads back what the program wrote", {
  s <- core_series(600, 11)
  s$x[c(50, 51, 300)] <- c(NaN, Inf, -Inf)
  s2 <- short_windows(200, 12)  # one- and two-point windows
  t <- c(s$t, s2$t + 1e5)
  x <- c(s$x, s2$x)
  for (limits in c(TRUE, FALSE)) {
    folder <- scratch()
    ran <- program_windows(folder, t, x, 25, 0.05, limits)
    r <- read_result(file.path(folder, "r.res"))
    expect_identical(format_rows(r), rows_of(ran$result))
    expect_identical(lapply(c("source", "tseg", "alpha", "version"), function(a) attr(r, a)),
                     list("s.txt", 25, if (limits) f32(0.05), as.character(packageVersion("kelvaron"))))
    w <- running_stats(t, x, 25, 0.05, limits)
    expect_identical(names(r), names(w))
    expect_identical(r$Np, w$Np)
    if (limits) expect_identical(is_missing(r$VarLo), w$Np < 3L)
    expect_true(grepl("-NaN", ran$result, fixed = TRUE))
  }
})

test_that("read_result takes the columns the column header names", {
  s <- core_series(400, 41)
  for (keys in c("anchor = 'centred', tstep = 20, npmin = 3, ends = 'all'",
                 "stats = 'sd', 'median', 'quantiles', quantiles = 0.25",
                 "varconf = F, stats = 'min', 'max'")) {
    folder <- scratch()
    cfg <- sub("\n/\n", paste0(",\n ", keys, "\n/\n"), config_text(25, 0.05, !grepl("varconf", keys)))
    ran <- run_program(folder, cfg, list(s.txt = series_text(s$t, s$x)))
    expect_equal(ran$status, 0L, label = keys)
    r <- read_result(file.path(folder, "r.res"))
    header <- regmatches(ran$result, regexpr("\n#  Time[^\n]*", ran$result))
    expect_identical(names(r), strsplit(trimws(sub("^\n#", "", header)), " +")[[1L]], label = keys)
    rows <- strsplit(trimws(strsplit(rows_of(ran$result), "\n")[[1L]]), " +")
    last <- vapply(rows, function(f) f[length(f)], "")
    expect_identical(r[[ncol(r)]], vapply(last, function(v) .Call(kelvaron:::kv_parse_real, v), 0, USE.NAMES = FALSE),
                     label = keys)
    if ("Anchor" %in% names(r)) expect_identical(format_rows(r), rows_of(ran$result))
  }
})

test_that("read_result of the example, a cut one and one without rows", {
  res <- project_file("examples", "core7.res")
  r <- read_result(res)
  expect_identical(c(nrow(r), ncol(r)), c(404L, 6L))
  expect_identical(attr(r, "source"), "examples/core7.txt")
  expect_identical(format_rows(r), rows_of(rawToChar(read_bytes(res))))
  folder <- scratch()
  text <- rawToChar(read_bytes(res))
  head <- sub("(\n#  Time[^\n]*\n).*$", "\\1", text)
  rows <- strsplit(rows_of(text), "(?<=\n)", perl = TRUE)[[1]]
  write_bytes(file.path(folder, "cut.res"), paste0(head, paste(rows[1:7], collapse = "")))
  expect_identical(format_rows(read_result(file.path(folder, "cut.res"))), paste(rows[1:7], collapse = ""))
  write_bytes(file.path(folder, "none.res"), head)
  expect_identical(nrow(read_result(file.path(folder, "none.res"))), 0L)
})

test_that("read_result refuses what is no result file", {
  folder <- scratch()
  expect_error(read_result(file.path(folder, "absent.res")), class = "kelvaron_file_error")
  expect_error(read_result(folder), class = "kelvaron_file_error")
  write_bytes(file.path(folder, "series.txt"), "# a series\n1.0 2.0\n")
  expect_error(read_result(file.path(folder, "series.txt")), "no column header", class = "kelvaron_result_format_error")
  lines <- readLines(project_file("examples", "core7.res"))
  at <- which(startsWith(lines, "#  Time"))
  for (bad in c("0.1E+01  0.2E+01  0.3E+01", "0.1E+01  0.2E+01  0.3E+01  12  x  0.1E+01",
                "0.1E+01  0.2E+01  0.3E+01  1.5  0.1E+01  0.1E+01", "")) {
    writeLines(append(lines, bad, after = at + 3L), file.path(folder, "bad.res"))
    expect_error(read_result(file.path(folder, "bad.res")), sprintf("bad.res:%d: not a row of 6 columns", at + 4L),
                 class = "kelvaron_result_format_error")
  }
})
