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

# The table layouts of the key format: read_series with the program's keys
# of the same names reads the pairs the program reads, with its warnings
# and refusals.
core7_pairs <- function() {
  lines <- readLines(project_file("examples", "core7.txt"))
  fields <- strsplit(trimws(lines[!startsWith(lines, "#")]), "[ \t]+")
  list(t = vapply(fields, `[`, "", 1L), x = vapply(fields, `[`, "", 2L))
}

# The keys as a configuration writes them: texts quoted, lists joined.
keys_text <- function(args) {
  value <- function(v) paste(if (is.character(v)) paste0("'", v, "'") else format(v), collapse = ", ")
  paste0(names(args), " = ", vapply(args, value, ""), collapse = ",\n ")
}

table_layouts <- function() {
  p <- core7_pairs()
  n <- length(p$t)
  x_na <- replace(p$x, 50L, "NA")
  comma <- function(v) sub(".", ",", v, fixed = TRUE)
  noaa <- c("# Template Version 3.0", "# Variables", "## depth\tdepth,,,cm,,,,,N", "## age\tage,,,yr BP,,,,,N",
            "## d18O\tdelta 18O,Cibicidoides,,per mil VPDB,,,,,N", "# Data:", "# Missing_Values: -999",
            "depth\tage\td18O", paste(seq_len(n) - 0.5, p$t, replace(p$x, 7L, "-999"), sep = "\t"))
  pangaea <- c("/* DATA DESCRIPTION:", "Citation:\t...", "Parameter(s):\tDEPTH, sediment/rock [m] (Depth sed)",
               "\tAge [a BP] (Age)", "\tAge [ka BP] (Age)", "\td18O [per mil PDB]", "*/",
               "Depth sed [m]\tAge [a BP]\tAge [ka BP]\td18O [per mil PDB]",
               paste(seq_len(n) / 100, p$t, as.numeric(p$t) / 1000, replace(p$x, 9L, "gap"), sep = "\t"))
  # name: the file's lines, the arguments (the keys of the same names)
  list(
    csv = list(c("age,d18O", paste(p$t, p$x, sep = ",")), list(format = "csv")),
    tsv_by_name = list(c("depth\tage\td18O", paste(seq_len(n), p$t, p$x, sep = "\t")),
                       list(format = "auto", tcol = "AGE", xcol = 3)),
    csv_comma_na = list(c("age;d18O", paste(comma(p$t), comma(x_na), sep = ";")),
                        list(format = "csv", decimal = ",")),
    csv_keep_sorted = list(c("age,d18O", paste(rev(p$t), rev(x_na), sep = ",")),
                           list(format = "csv", na = "keep", order = "sort")),
    noaa = list(noaa, list(format = "noaa", tcol = "age", xcol = "d18O")),
    pangaea_missing = list(pangaea,
                           list(format = "pangaea", tcol = "Age [a BP]", xcol = "d18O", missing = "gap")),
    free_comma = list(c("# age d18O", paste(comma(p$t), comma(p$x), sep = "\t")), list(decimal = ","))
  )
}

test_that("read_series reads the tables as the program does: its windows, warnings and strict", {
  folder <- scratch()
  for (name in names(table_layouts())) {
    layout <- table_layouts()[[name]]
    cfg <- sub("\n/\n", paste0(",\n ", keys_text(layout[[2L]]), "\n/\n"), config_text(50))
    ran <- run_program(folder, cfg, list(s.txt = joined(layout[[1L]])))
    expect_equal(ran$status, 0L, label = name)
    said <- character()
    s <- withCallingHandlers(in_folder(folder, do.call(read_series, c(list("s.txt"), layout[[2L]]))),
                             kelvaron_warning = function(w) {
                               said <<- c(said, conditionMessage(w))
                               invokeRestart("muffleWarning")
                             })
    expect_identical(names(s), c("t", "x"))
    expect_identical(format_rows(suppressWarnings(running_stats(s$t, s$x, 50))), rows_of(ran$result), label = name)
    # The reader's warnings are the program's lines, in its order.
    expect_identical(joined(said), substr(ran$stderr, 1L, nchar(joined(said))), label = name)
    if (length(said)) {
      e <- tryCatch(in_folder(folder, do.call(read_series, c(list("s.txt"), layout[[2L]], strict = TRUE))),
                    error = function(e) e)
      expect_s3_class(e, "kelvaron_series_error")
      expect_identical(c(conditionMessage(e), e$stderr), c(said[1L], joined(said)), label = name)
    }
  }
  expect_length(read_series(file.path(folder, "s.txt"), decimal = ",")$t, length(core7_pairs()$t))
})

test_that("read_series refuses a table as the program does", {
  folder <- scratch()
  text <- "depth,age,d18O\n1,2,3\n2,3,x\n"
  # The arguments, the class and what the program says (a configuration's
  # error after its "c.cfg:LINE: ").
  cases <- list(
    list(list(format = "csv"), "kelvaron_config_error"),
    list(list(format = "csv", tcol = 2, xcol = "d18O"), "kelvaron_series_error"),
    list(list(format = "csv", tcol = "time", xcol = 3), "kelvaron_config_error")
  )
  for (case in cases) {
    label <- keys_text(case[[1L]])
    cfg <- sub("\n/\n", paste0(",\n ", label, "\n/\n"), config_text(50))
    ran <- run_program(folder, cfg, list(s.txt = text))
    expect_equal(ran$status, 1L, label = label)
    e <- tryCatch(do.call(read_series, c(list(file.path(folder, "s.txt")), case[[1L]])), error = function(e) e)
    expect_s3_class(e, case[[2L]])
    expect_true(endsWith(ran$stderr, paste0(sub("^.*/", "", conditionMessage(e)), "\n")), label = label)
  }
  e <- tryCatch(read_series(file.path(folder, "s.txt"), format = "csv", tcol = 2, xcol = "d18O"),
                error = function(e) e)
  expect_match(conditionMessage(e), "s.txt:3:5: \"x\" in column 3 d18O is neither a number", fixed = TRUE)
  expect_identical(e$file, file.path(folder, "s.txt"))
  # The arguments the program's keys would refuse.
  for (args in list(list(format = "xlsx"), list(tcol = 2), list(format = "csv", na = "drop"),
                    list(decimal = ";"), list(format = "csv", tcol = 0), list(format = "csv", xcol = " "),
                    list(order = "time"), list(missing = "-999"))) {
    expect_error(do.call(read_series, c(list(file.path(folder, "s.txt")), args)), class = "kelvaron_config_error")
  }
  expect_error(read_series(file.path(folder, "s.txt"), strict = NA), class = "kelvaron_argument_error")
})

test_that("read_result reads the plain tables of outformat 'csv' and 'tsv'", {
  s <- core_series(400, 51)
  s2 <- short_windows(100, 52)  # windows without limits
  t <- c(s$t, s2$t + 1e5)
  x <- c(s$x, s2$x)
  x[c(40, 41)] <- c(NaN, Inf)
  w <- suppressWarnings(running_stats(t, x, 25, stats = c("sd", "meanci")))
  for (format in c("csv", "tsv")) {
    folder <- scratch()
    keys <- sprintf("outformat = '%s', stats = 'sd', 'meanci'", format)
    ran <- run_program(folder, sub("\n/\n", paste0(",\n ", keys, "\n/\n"), config_text(25)),
                       list(s.txt = series_text(t, x)))
    expect_equal(ran$status, 0L, label = format)
    r <- read_result(file.path(folder, "r.res"))
    separator <- if (format == "csv") "," else "\t"
    expect_identical(names(r), strsplit(sub("\n.*", "", ran$result), separator, fixed = TRUE)[[1L]])
    expect_identical(names(r), names(w))
    # No header of the run: no tseg and alpha, source and version "".
    expect_identical(lapply(c("source", "version", "tseg", "alpha"), function(a) attr(r, a)), list("", "", NULL, NULL))
    expect_identical(r$Np, w$Np)
    # Each number the float the program computed; an empty field NA (a NaN,
    # a limit the window does not have).
    want <- w
    for (name in setdiff(names(w), "Np")) {
      want[[name]][is.nan(want[[name]])] <- NA
      expect_identical(r[[name]], want[[name]], label = paste(format, name))
    }
    expect_true(any(is_missing(r$VarLo)) && any(is_missing(r$Var)) && any(is_missing(r$MeanLo)))
    # The rows of the gnuplot script but for the NaN, which the table does
    # not tell from a missing value.
    expect_identical(format_rows(r), format_rows(want))
  }
})

test_that("read_result refuses a malformed plain table, naming the file and the line", {
  folder <- scratch()
  good <- "Time,Mean,Var,Np,VarLo,VarHi\n1.5,2,0.25,3,0.125,0.875\n"
  cases <- list(c(paste0(good, "1.5,2,0.25,3,0.125\n"), "bad.csv:3: not a row of 6 columns: 1.5,2,0.25,3,0.125"),
                c(paste0(good, "1.5,2,0.25,,,\n"), "bad.csv:3: not a row of 6 columns"),
                c(paste0(gsub(",", "\t", good), "1.5\t2\tx\t3\t\t\n"), "bad.csv:3: not a row of 6 columns"),
                c("Age,Mean,Var,Np\n1,2,3,4\n", "bad.csv:1: the column header \"Age Mean Var Np\""))
  for (case in cases) {
    write_bytes(file.path(folder, "bad.csv"), case[[1L]])
    e <- tryCatch(read_result(file.path(folder, "bad.csv")), error = function(e) e)
    expect_s3_class(e, "kelvaron_result_format_error")
    expect_match(conditionMessage(e), case[[2L]], fixed = TRUE)
    expect_identical(e$file, file.path(folder, "bad.csv"))
  }
})
