\name{read_result}
\alias{read_result}
\title{Read a Result File of the Program}
\description{
  The table and the header of a result file the program (or \code{run})
  wrote.
}
\usage{
read_result(path)
}
\arguments{
  \item{path}{the result file (a leading \code{~} is expanded).}
}
\details{
  The rows are the lines after the column header (\code{#  Time  Mean ...});
  every number is read to the nearest single-precision value, as the
  program's reader reads it, so \code{format_rows} gives the file's rows
  back byte for byte.  A result written before a numerical stop gives the
  rows it holds.
}
\value{
  A data frame of the columns the column header names, in its order:
  \code{Time}, \code{Mean}, \code{Var}, \code{Np}, then \code{VarLo} and
  \code{VarHi} when the file has them (\code{NA} where it holds the fill
  value), then \code{Anchor} of shaped windows and the added statistics'
  columns (\code{SD}, \code{Median}, \code{Q0.25}, ...) where the run wrote
  them; with the header's fields as attributes: \code{source}
  (the series file of \code{# File =}), \code{tseg} (\code{# TSeg =}),
  \code{alpha} (\code{# alpha =}, absent without limits) and \code{version}
  (the program's version in the first line).
}
\section{Errors}{
  \code{kelvaron_file_error} when the file cannot be read;
  \code{kelvaron_result_format_error} when it has no column header or a line
  after it is not a row of the header's columns (naming the file and the
  line).
}
\seealso{\code{\link{run}}, \code{\link{format_rows}}}
\examples{
old <- setwd(tempdir())
set.seed(3)
writeLines(c("# a series", sprintf("\%.3f \%.4f", cumsum(runif(200, 0, 2)), rnorm(200))), "s.txt")
writeLines(c("&cfg", " tseg = 10,", " fnin = 's.txt',", " fnout = 's.res'", "/"), "s.cfg")
run("s.cfg")
r <- read_result("s.res")
head(r)
attributes(r)[c("source", "tseg", "alpha", "version")]
unlink(c("s.txt", "s.cfg", "s.res"))
setwd(old)
}
