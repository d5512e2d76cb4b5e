# The reference of the tests: the program itself, run as a user runs it, and
# the project's files.  The project is $KELVARON_SOURCE_DIR or the folder
# three above this one (r/tests/testthat); the program $KELVARON_PROGRAM or
# the test build's build/test/kelvaron.  Tests that need them are skipped
# when they are not found.

project_dir <- function() {
  for (d in c(Sys.getenv("KELVARON_SOURCE_DIR"), file.path(getwd(), "..", "..", ".."))) {
    if (nzchar(d) && file.exists(file.path(d, "examples", "core7.res"))) return(normalizePath(d))
  }
  NULL
}

project_file <- function(...) {
  d <- project_dir()
  if (is.null(d)) skip("the KELVARON sources are not found (KELVARON_SOURCE_DIR)")
  file.path(d, ...)
}

program_path <- function() {
  given <- Sys.getenv("KELVARON_PROGRAM")
  if (nzchar(given)) return(normalizePath(given))
  d <- project_dir()
  built <- if (!is.null(d)) file.path(d, "build", "test", "kelvaron") else ""
  if (file.exists(built)) return(built)
  skip("no program to compare with: set KELVARON_PROGRAM")
}

# Each element rounded to single precision (the C conversion, nearest).
f32 <- function(v) readBin(writeBin(as.double(v), raw(), size = 4), "double", n = length(v), size = 4)

# A decimal that the program reads back to the float v exactly (nine digits
# identify a float).
number_text <- function(v) {
  out <- sprintf("%.9g", v)
  out[is.nan(v) | is.na(v)] <- "NaN"
  out
}

series_text <- function(t, x) {
  body <- if (length(t)) paste0(number_text(t), " ", number_text(x), "\n", collapse = "") else "\n"
  paste0("# generated\n", body)
}

config_text <- function(tseg, alpha = 0.05, limits = TRUE, fnin = "s.txt", fnout = "r.res") {
  sprintf("&cfg\n tseg = %s,\n fnin = '%s',\n alpha = %s,\n fnout = '%s',\n varconf = %s\n/\n",
          number_text(f32(tseg)), fnin, number_text(f32(alpha)), fnout, if (limits) "T" else "F")
}

write_bytes <- function(path, content) {
  if (is.character(content)) content <- charToRaw(content)
  writeBin(content, path)
}

read_bytes <- function(path) readBin(path, "raw", file.size(path))

# The program's run in `folder` on the configuration text `config` (written
# as c.cfg), with `files` written there first: status, the two streams and
# the result file's text (NULL when it wrote none).
run_program <- function(folder, config, files = list(), result = "r.res") {
  for (name in names(files)) write_bytes(file.path(folder, name), files[[name]])
  if (!is.null(config)) write_bytes(file.path(folder, "c.cfg"), config)
  unlink(file.path(folder, result))
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  old <- setwd(folder)
  status <- system2(program_path(), "c.cfg", stdout = out, stderr = err)
  setwd(old)
  text <- function(f) if (file.size(f) > 0) rawToChar(read_bytes(f)) else ""
  res <- file.path(folder, result)
  list(status = status, stdout = text(out), stderr = text(err),
       result = if (file.exists(res)) rawToChar(read_bytes(res)) else NULL)
}

# The rows of a result: the text after its column header.
rows_of <- function(result) sub("(?s)^.*?\n#  Time[^\n]*\n", "", result, perl = TRUE)

program_windows <- function(folder, t, x, tseg, alpha = 0.05, limits = TRUE) {
  run_program(folder, config_text(tseg, alpha, limits), list(s.txt = series_text(t, x)))
}

# A fresh folder for a test, inside R's session folder, which R removes.
scratch <- function() {
  d <- tempfile("kv")
  dir.create(d)
  normalizePath(d)
}

# NA, as the missing limits are, and not NaN.
is_missing <- function(v) is.na(v) & !is.nan(v)

# The lines, each with its line end, as one text.
joined <- function(lines) paste(paste0(lines, rep("\n", length(lines))), collapse = "")

# Runs `code` in `folder`, back in the old working folder after.
in_folder <- function(folder, code) {
  old <- setwd(folder)
  on.exit(setwd(old))
  code
}

# The series shapes of the tests, as floats: ages with gamma-distributed
# steps and red-noise values (the shape of a core), and with NaN, Inf,
# falling and equal times among them; steps of 0 to 2 (one-, two- and
# three-point windows at tseg 1).
core_series <- function(n, seed, step = 2.5) {
  set.seed(seed)
  t <- cumsum(rgamma(n, 2.0, scale = step / 2.0)) + 1.0
  x <- 3.2 + 0.1 * cumsum(rnorm(n, 0.0, 0.3)) / sqrt(seq_len(n))
  list(t = f32(t), x = f32(x))
}

with_specials <- function(n, seed) {
  s <- core_series(n, seed)
  set.seed(seed + 1)
  s$t[runif(n) < 0.004] <- NaN
  s$x[runif(n) < 0.01] <- NaN
  s$x[runif(n) < 0.003] <- Inf
  s$x[runif(n) < 0.003] <- -Inf
  s$t[runif(n) < 0.002] <- Inf
  s$t[200:229] <- rev(s$t[200:229])  # falling
  s$t[400:419] <- s$t[400]           # equal
  s
}

short_windows <- function(n, seed) {
  set.seed(seed)
  list(t = f32(cumsum(sample(0:2, n, replace = TRUE))), x = f32(rnorm(n)))
}
