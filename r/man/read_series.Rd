\name{read_series}
\alias{read_series}
\title{Read a Series File as the Program Reads It}
\description{
  The pairs of a series file, read by the program's rules, with the same
  single-precision values.
}
\usage{
read_series(path)
}
\arguments{
  \item{path}{the series file (a leading \code{~} is expanded).}
}
\details{
  Comment lines starting with \code{#} at the top, then pairs of numbers
  separated by blanks, tabs or a comma; the data end at the first pair that
  is not numbers.  Every number is rounded once from its text to single
  precision, so \code{running_stats} on the result gives the program's rows
  for that file.  The reader's warnings (data that end early, one-number
  lines, ...) are \code{kelvaron_warning} conditions.
}
\value{
  A list of two numeric vectors, \code{t} and \code{x}, in file order.
}
\section{Errors}{
  \code{kelvaron_file_error} when the file cannot be opened or read, or is
  not a regular file (the program's message; fields \code{file} and
  \code{errno}); \code{kelvaron_series_error} for a file the program refuses
  for its content.
}
\seealso{\code{\link{running_stats}}}
\examples{
f <- tempfile(fileext = ".txt")
writeLines(c("# age  value", "1.5 2.5", "2.0 3.0", "2.5 1.0", "4.0 2.0", "5.0 2.5"), f)
s <- read_series(f)
str(s)
running_stats(s$t, s$x, tseg = 1)
unlink(f)
}
