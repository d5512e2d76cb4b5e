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

choice <- function(v, name, names, call) {
  if (!is.character(v) || length(v) != 1L || is.na(v) || !(tolower(v) %in% names)) {
    refuse(sprintf("%s must be one of %s", name, paste0("\"", names, "\"", collapse = ", ")), call)
  }
  tolower(v)
}

running_stats <- function(t, x, tseg, alpha = 0.05, limits = TRUE, na = "keep", anchor = "forward", tstep = 0,
                          tstart = NULL, npmin = 1, ends = NULL) {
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
  frame(deliver(.Call(kv_running_stats, t, x, tseg, alpha, limits, anchor, tstep, tstart, npmin,
                      if (is.null(ends)) "" else ends, npmin_written), call))
}

read_series <- function(path) {
  call <- sys.call()
  deliver(.Call(kv_read_series, file_path(path, call)), call)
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
  columns <- lapply(c(need, if (limits[1L]) c("VarLo", "VarHi"), if (anchors) "Anchor"), function(n) stats[[n]])
  n <- length(columns[[1L]])
  if (any(lengths(columns) != n)) refuse("the columns differ in length", call)
  for (k in setdiff(seq_along(columns), 4L)) columns[[k]] <- series_vector(columns[[k]], "a column", call)
  np <- columns[[4L]]
  if (!is.numeric(np) || anyNA(np) || any(np < 0) || any(np != trunc(np)) || any(np > 2147483647)) {
    refuse("Np must hold whole numbers from 0 to 2147483647", call)
  }
  .Call(kv_format_rows, columns[[1L]], columns[[2L]], columns[[3L]], as.integer(np),
        if (limits[1L]) columns[[5L]], if (limits[1L]) columns[[6L]], if (anchors) columns[[length(columns)]])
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
  names(columns) <- words
  number <- function(key) if (is.null(header[[key]])) NULL else .Call(kv_parse_real, trimws(header[[key]]))
  result <- frame(columns)
  attr(result, "source") <- if (is.null(header$File)) "" else header$File
  attr(result, "tseg") <- number("TSeg")
  attr(result, "alpha") <- number("alpha")
  attr(result, "version") <- version
  result
}
