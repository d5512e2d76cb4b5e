\name{read_result}
\alias{read_result}
\title{Read a Result File of the Program}
\description{
  The table and the header of a result file the program (or \code{run})
  wrote, or the plain table it writes with \code{outformat = 'csv'} or
  \code{'tsv'}.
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

  A file whose first line starts with no \code{#} and holds a tab or a
  comma is read as the plain table of \code{outformat = 'tsv'} or
  \code{'csv'}: a header row of the column names, then one row per window,
  each number the single-precision value it was written from
  (\code{\%.9g}).  The table writes a \code{NaN} and a limit the window
  does not have alike, as an empty field; both come back as \code{NA}.
}
\value{
  A data frame of the columns the column header names, in its order:
  \code{Time}, \code{Mean}, \code{Var}, \code{Np}, then \code{VarLo} and
  \code{VarHi} when the file has them (\code{NA} where it holds the fill
  value), then \code{Anchor} of shaped windows and the added statistics'
  columns (\code{SD}, \code{Median}, \code{Q0.25}, ...; \code{MeanLo} and
  \code{MeanHi} \code{NA} where the file holds the fill value) where the
  run wrote them; with the header's fields as attributes: \code{source}
  (the series file of \code{# File =}), \code{tseg} (\code{# TSeg =}),
  \code{alpha} (\code{# alpha =}, absent without limits) and \code{version}
  (the program's version in the first line).

  For a plain table, which has no header of the run, the columns its header
  row names, every empty field \code{NA}; the attributes \code{source} and
  \code{version} are \code{""}, and \code{tseg} and \code{alpha} are
  absent.
}
\section{Errors}{
  \code{kelvaron_file_error} when the file cannot be read;
  \code{kelvaron_result_format_error} when it has no column header or a line
  after it is not a row of the header's columns, or a plain table's header
  row does not begin with \code{Time}, \code{Mean}, \code{Var}, \code{Np} or
  a line is not a row of its columns (naming the file and the line; field
  \code{file}).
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
# The plain table of outformat = 'csv', with an added column.
writeLines(c("&cfg", " tseg = 10,", " fnin = 's.txt',", " fnout = 's.csv',", " varconf = T,",
             " stats = 'median',", " outformat = 'csv'", "/"), "s.cfg")
run("s.cfg")
readLines("s.csv", n = 3)
head(read_result("s.csv"))
unlink(c("s.txt", "s.cfg", "s.res", "s.csv"))
setwd(old)
}
