\name{read_series}
\alias{read_series}
\title{Read a Series File as the Program Reads It}
\description{
  The pairs of a series file, read by the program's rules, with the same
  single-precision values: the free format of numbers separated by blanks,
  or a CSV, TSV, NOAA or PANGAEA table.
}
\usage{
read_series(path, format = "free", tcol = NULL, xcol = NULL, na = "skip",
            decimal = ".", order = "index", missing = character(),
            strict = FALSE)
}
\arguments{
  \item{path}{the series file (a leading \code{~} is expanded).}
  \item{format}{the layout, as the configuration key \code{format}:
    \code{"free"} (comment lines starting with \code{#}, then pairs of
    numbers), \code{"csv"}, \code{"tsv"}, \code{"noaa"} (the NOAA WDS-Paleo
    template), \code{"pangaea"} (a PANGAEA tab file) or \code{"auto"} (one
    of the four tables, told from the file's first lines); in any case.}
  \item{tcol, xcol}{the table's time and value columns: \code{NULL} (the
    first and second), a column number from 1, or a name (matched
    case-blind, whole or without its \code{[unit]}); a table of more than
    two columns needs both.}
  \item{na}{\code{"skip"} (a pair whose value is missing is left out, with
    a warning) or \code{"keep"} (kept with a \code{NaN} value); a pair
    whose time is missing is always left out.}
  \item{decimal}{the decimal mark, \code{"."} or \code{","} (then a CSV's
    fields are separated by semicolons).}
  \item{order}{\code{"index"} (the pairs in file order) or \code{"sort"}
    (sorted by time, stably, as the key \code{order = 'sort'}).}
  \item{missing}{further texts that mark a missing value in a table
    (besides an empty field, \code{NA}, \code{NaN}, \code{N/A} and the NOAA
    file's \code{Missing_Value} tag), each matched whole.}
  \item{strict}{\code{TRUE}: the reader's warnings are an error instead,
    as the program's \code{strict = .true.} makes them.}
}
\details{
  The arguments are the program's configuration keys of the same names
  and take the same values (the documentation's input formats describe
  the layouts).  In the free format the data end at the first pair that is
  not numbers; in a table a field of a chosen column that is neither a
  number nor a missing value ends the read with an error naming its line
  and column.  Every number is rounded once from its text to single
  precision, so \code{running_stats} on the result gives the program's rows
  for that file.  The reader's warnings (data that end early, one-number
  lines, pairs left out, values single precision cannot tell apart, ...)
  are \code{kelvaron_warning} conditions, each the program's line.
}
\value{
  A list of two numeric vectors, \code{t} and \code{x}, in file order (by
  time with \code{order = "sort"}).
}
\section{Errors}{
  \code{kelvaron_file_error} when the file cannot be opened or read, or is
  not a regular file (the program's message; fields \code{file} and
  \code{errno}); \code{kelvaron_series_error} for a file the program refuses
  for its content (a table's bad field as \code{FILE:LINE:COLUMN: ...}), and
  with \code{strict} for a file it warns of (the message the first warning,
  \code{stderr} all of them); \code{kelvaron_config_error} for an argument
  the program's key would refuse, or columns the table does not have (the
  message lists them); \code{kelvaron_argument_error} for arguments of the
  wrong type.
}
\seealso{\code{\link{running_stats}}}
\examples{
f <- tempfile(fileext = ".txt")
writeLines(c("# age  value", "1.5 2.5", "2.0 3.0", "2.5 1.0", "4.0 2.0", "5.0 2.5"), f)
s <- read_series(f)
str(s)
running_stats(s$t, s$x, tseg = 1)
# A CSV table: the columns by name, a missing value left out (a warning).
writeLines(c("depth,age,d18O", "0.5,1.5,2.5", "1.0,2.0,NA", "1.5,2.5,1.0", "2.0,4.0,2.0"), f)
str(withCallingHandlers(read_series(f, format = "csv", tcol = "age", xcol = "d18O"),
                        kelvaron_warning = function(w) {
                          message(conditionMessage(w))
                          invokeRestart("muffleWarning")
                        }))
# Kept as NaN, and with decimal commas, sorted by time.
str(read_series(f, format = "csv", tcol = 2, xcol = 3, na = "keep"))
writeLines(c("age;d18O", "2,5;1,0", "1,5;2,5"), f)
str(read_series(f, format = "auto", decimal = ",", order = "sort"))
unlink(f)
}
