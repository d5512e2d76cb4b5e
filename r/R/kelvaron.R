# The package's interface: the checks of R's arguments, the conditions, the
# data frames.  The numbers come from src/kelvaron.cpp, which calls the
# program's compiled routines.

# The outcome of a call into the compiled part, list(value, warnings,
# error): the warnings as R warnings in their order, then the refusal as an
# R error; both at the user's call.
deliver <- function(outcome, call) {
  for (line in outcome$warnings) {
    warning(structure(class = c("kelvaron_warning", "warning", "condition"),
                      list(message = line, call = call)))
  }
  e <- outcome$error
  if (!is.null(e)) {
    stop(structure(class = c(paste0("kelvaron_", e$kind, "_error"), "kelvaron_error", "error", "condition"),
                   list(message = e$message, call = call, stdout = e$stdout, stderr = e$stderr,
                        status = 1L, file = if (nzchar(e$file)) e$file else NULL,
                        errno = if (e$errno != 0L) e$errno else NULL)))
  }
  outcome$value
}

# An argument error of the package itself (not the program's).
refuse <- function(message, call) {
  stop(structure(class = c("kelvaron_argument_error", "kelvaron_error", "error", "condition"),
                 list(message = message, call = call)))
}

series_vector <- function(v, name, call) {
  if (!(is.numeric(v) || is.logical(v) && all(is.na(v))) || !is.null(dim(v)) && length(dim(v)) > 1L) {
    refuse(sprintf("%s must be a numeric vector", name), call)
  }
  as.double(v)
}

real_scalar <- function(v, name, call) {
  if (!is.numeric(v) || length(v) != 1L) refuse(sprintf("%s must be one number", name), call)
  as.double(v)
}

file_path <- function(path, call) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) refuse("path must be one file name", call)
  enc2native(path.expand(path))
}

# A data frame of the columns, the limits' only when present.
frame <- function(columns) {
  columns <- columns[!vapply(columns, is.null, logical(1))]
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1L]])))
}

# A refusal of an argument the program's configuration key of the same
# name would refuse, worded as the Python module words it.
config_refusal <- function(message, call) {
  stop(structure(class = c("kelvaron_config_error", "kelvaron_error", "error", "condition"),
                 list(message = message, call = call, stdout = "", stderr = paste0(message, "\n"), status = 1L)))
}

# A value as a message shows it: a text in apostrophes.
shown <- function(v) {
  if (is.character(v) && length(v) == 1L && !is.na(v)) paste0("'", v, "'") else paste(deparse(v), collapse = " ")
}

# The key's value among `names` in any case, else the configuration's
# refusal.
key_choice <- function(key, v, names, call) {
  if (!is.character(v) || length(v) != 1L || is.na(v) || !(tolower(v) %in% names)) {
    config_refusal(sprintf("%s = %s is not one of %s", key, shown(v), paste0("'", names, "'", collapse = ", ")), call)
  }
  tolower(v)
}

# A table's column: NULL, a number from 1 or a name.
key_column <- function(key, v, call) {
  if (is.null(v) || is.character(v) && length(v) == 1L && !is.na(v) && nzchar(trimws(v))) return(v)
  if (is.numeric(v) && length(v) == 1L && !is.na(v) && v == trunc(v) && v >= 1 && v <= 2147483647) {
    return(as.integer(v))
  }
  config_refusal(sprintf("%s = %s is neither a column number (1, 2, ...) nor a column name", key, shown(v)), call)
}

# The added statistics' columns a data frame holds, by the result file's
# names: SD, Min, Max, Median, Q<p>, MeanLo, MeanHi, AR1, VarX.
added_columns <- function(names) {
  names[grepl("^(SD|Min|Max|Median|Q[0-9.eE+-]+|MeanLo|MeanHi|AR1|VarX)$", names)]
}

choice <- function(v, name, names, call) {
  if (!is.character(v) || length(v) != 1L || is.na(v) || !(tolower(v) %in% names)) {
    refuse(sprintf("%s must be one of %s", name, paste0("\"", names, "\"", collapse = ", ")), call)
  }
  tolower(v)
}

running_stats <- function(t, x, tseg, alpha = 0.05, limits = TRUE, na = "keep", anchor = "forward", tstep = 0,
                          tstart = NULL, npmin = 1, ends = NULL, stats = NULL, quantiles = NULL, variance = NULL) {
  call <- sys.call()
  t <- series_vector(t, "t", call)
  x <- series_vector(x, "x", call)
  if (length(t) != length(x)) refuse(sprintf("t and x differ in length: %d and %d", length(t), length(x)), call)
  if (length(t) > 2147483647) refuse("a series holds at most 2147483647 points", call)
  tseg <- real_scalar(tseg, "tseg", call)
  alpha <- real_scalar(alpha, "alpha", call)
  if (!is.logical(limits) || length(limits) != 1L || is.na(limits)) refuse("limits must be TRUE or FALSE", call)
  if (choice(na, "na", c("keep", "skip"), call) == "skip") {
    # A value NA or NaN (once single, the same) leaves its pair out.
    kept <- !is.na(x)
    t <- t[kept]
    x <- x[kept]
  }
  if (!is.character(anchor) || length(anchor) != 1L || is.na(anchor)) refuse("anchor must be one text", call)
  if (!is.null(ends) && (!is.character(ends) || length(ends) != 1L || is.na(ends))) {
    refuse("ends must be NULL or one text", call)
  }
  tstep <- real_scalar(tstep, "tstep", call)
  tstart <- if (is.null(tstart)) NaN else real_scalar(tstart, "tstart", call)
  npmin_written <- if (is.numeric(npmin) && length(npmin) == 1L) format(npmin) else ""
  npmin <- real_scalar(npmin, "npmin", call)
  if (!is.null(stats) && (!is.character(stats) || anyNA(stats))) refuse("stats must be NULL or names (a character vector)", call)
  if (!is.null(quantiles) && (!is.numeric(quantiles) || !is.null(dim(quantiles)))) {
    refuse("quantiles must be NULL or a numeric vector", call)
  }
  if (!is.null(variance) && (!is.character(variance) || length(variance) != 1L || is.na(variance))) {
    refuse("variance must be NULL or one text", call)
  }
  added <- !is.null(stats) || !is.null(quantiles) || !is.null(variance)
  # The probabilities as R shows them, for the key's refusal.
  quantiles_written <- paste(vapply(as.double(quantiles), format, "", digits = 15), collapse = ", ")
  frame(deliver(.Call(kv_running_stats, t, x, tseg, alpha, limits, anchor, tstep, tstart, npmin,
                      if (is.null(ends)) "" else ends, npmin_written, added, as.character(stats),
                      as.double(quantiles), if (is.null(variance)) "single" else variance, quantiles_written), call))
}

read_series <- function(path, format = "free", tcol = NULL, xcol = NULL, na = "skip", decimal = ".",
                        order = "index", missing = character(), strict = FALSE) {
  call <- sys.call()
  path <- file_path(path, call)
  format <- key_choice("format", format, c("free", "csv", "tsv", "noaa", "pangaea", "auto"), call)
  keep <- key_choice("na", na, c("skip", "keep"), call) == "keep"
  sort <- key_choice("order", order, c("index", "sort"), call) == "sort"
  if (!identical(decimal, ".") && !identical(decimal, ",")) {
    config_refusal(sprintf("decimal = %s is not a decimal mark ('.' or ',')", shown(decimal)), call)
  }
  tcol <- key_column("tcol", tcol, call)
  xcol <- key_column("xcol", xcol, call)
  if (!is.character(missing) || anyNA(missing)) refuse("missing must be texts (a character vector)", call)
  if (!is.logical(strict) || length(strict) != 1L || is.na(strict)) refuse("strict must be TRUE or FALSE", call)
  if (format == "free" && (!is.null(tcol) || !is.null(xcol) || length(missing) || keep)) {
    config_refusal(paste("tcol, xcol, missing and na apply to a table: they need format 'csv', 'tsv', 'noaa',",
                         "'pangaea' or 'auto'"), call)
  }
  outcome <- .Call(kv_read_series, path, format, decimal, tcol, xcol, missing, keep, sort)
  if (strict && is.null(outcome$error) && length(outcome$warnings)) {
    # As the program's strict = .true.: the warnings about the data end the
    # read, their lines the error's standard error.
    lines <- outcome$warnings
    stop(structure(class = c("kelvaron_series_error", "kelvaron_error", "error", "condition"),
                   list(message = lines[1L], call = call, stdout = "",
                        stderr = paste0(paste(lines, collapse = "\n"), "\n"), status = 1L, file = path)))
  }
  deliver(outcome, call)
}

run <- function(config) {
  call <- sys.call()
  invisible(deliver(.Call(kv_run, file_path(config, call)), call))
}

format_rows <- function(stats) {
  call <- sys.call()
  if (!is.data.frame(stats) && !is.list(stats)) refuse("stats must be a data frame of running_stats", call)
  need <- c("Time", "Mean", "Var", "Np")
  missing_columns <- setdiff(need, names(stats))
  if (length(missing_columns)) refuse(paste("stats has no column", paste(missing_columns, collapse = ", ")), call)
  limits <- c("VarLo", "VarHi") %in% names(stats)
  if (limits[1L] != limits[2L]) refuse("VarLo and VarHi go together", call)
  anchors <- "Anchor" %in% names(stats)
  added <- added_columns(names(stats))
  columns <- lapply(c(need, if (limits[1L]) c("VarLo", "VarHi"), if (anchors) "Anchor", added),
                    function(n) stats[[n]])
  n <- length(columns[[1L]])
  if (any(lengths(columns) != n)) refuse("the columns differ in length", call)
  for (k in setdiff(seq_along(columns), 4L)) columns[[k]] <- series_vector(columns[[k]], "a column", call)
  np <- columns[[4L]]
  if (!is.numeric(np) || anyNA(np) || any(np < 0) || any(np != trunc(np)) || any(np > 2147483647)) {
    refuse("Np must hold whole numbers from 0 to 2147483647", call)
  }
  first_added <- 5L + 2L * limits[1L] + anchors
  .Call(kv_format_rows, columns[[1L]], columns[[2L]], columns[[3L]], as.integer(np),
        if (limits[1L]) columns[[5L]], if (limits[1L]) columns[[6L]], if (anchors) columns[[first_added - 1L]],
        columns[seq_along(added) + first_added - 1L], added)
}

read_result <- function(path) {
  call <- sys.call()
  name <- path
  path <- file_path(path, call)
  info <- file.info(path, extra_cols = FALSE)
  if (is.na(info$size) || isTRUE(info$isdir)) {
    stop(structure(class = c("kelvaron_file_error", "kelvaron_error", "error", "condition"),
                   list(message = sprintf("cannot read the result file %s: %s", name,
                                          if (is.na(info$size)) "no such file" else "a folder"),
                        call = call, file = path)))
  }
  data <- tryCatch(readBin(path, "raw", info$size), error = function(e) e, warning = function(w) w)
  if (inherits(data, "condition")) {
    stop(structure(class = c("kelvaron_file_error", "kelvaron_error", "error", "condition"),
                   list(message = sprintf("cannot read the result file %s: %s", name, conditionMessage(data)),
                        call = call, file = path)))
  }
  # A plain table of outformat = 'csv' or 'tsv': its columns, no header.
  table <- deliver(.Call(kv_parse_table, data, name), call)
  if (!is.null(table)) {
    result <- frame(table)
    attr(result, "source") <- ""
    attr(result, "version") <- ""
    return(result)
  }
  # The header: the lines before the column header "#  Time  Mean ...".
  hit <- grepRaw("(^|\n)#  Time", data)
  if (length(hit) == 0L) {
    stop(structure(class = c("kelvaron_result_format_error", "kelvaron_error", "error", "condition"),
                   list(message = sprintf("%s: no column header (#  Time  Mean ...): not a result file of the program",
                                          name), call = call, file = path)))
  }
  if (data[hit] == as.raw(10L)) hit <- hit + 1L
  top <- data[seq_len(hit - 1L)]
  lines <- strsplit(rawToChar(top[top != as.raw(0L)]), "\n")[[1L]]
  lines <- sub("\r$", "", lines)
  rest <- data[hit:length(data)]
  end <- match(as.raw(10L), rest)
  column_header <- sub("\r$", "", rawToChar(rest[seq_len(if (is.na(end)) length(rest) else end - 1L)]))
  # The columns by the header's names: Time Mean Var Np [VarLo VarHi], then
  # Anchor and the added statistics where the run wrote them.
  words <- strsplit(trimws(sub("^#", "", column_header)), "[ \t]+")[[1L]]
  at <- length(lines) + 1L  # the column header's line
  version <- if (length(lines) && startsWith(lines[1L], "# KELVARON ")) substring(lines[1L], 12L) else ""
  header <- list()
  for (key in c("File", "TSeg", "alpha")) {
    given <- lines[startsWith(lines, paste0("# ", key, " = "))]
    if (length(given)) header[[key]] <- substring(given[length(given)], nchar(key) + 6L)
  }
  rows <- if (is.na(end)) raw(0) else rest[-seq_len(end)]
  columns <- deliver(.Call(kv_parse_rows, rows, words, name, at + 1L), call)
  number <- function(key) if (is.null(header[[key]])) NULL else .Call(kv_parse_real, trimws(header[[key]]))
  result <- frame(columns)
  attr(result, "source") <- if (is.null(header$File)) "" else header$File
  attr(result, "tseg") <- number("TSeg")
  attr(result, "alpha") <- number("alpha")
  attr(result, "version") <- version
  result
}
