\name{format_rows}
\alias{format_rows}
\title{Windows as the Rows of the Program's Result File}
\description{
  The text of the result file's rows for the windows in \code{stats}, byte
  for byte as the program writes them.
}
\usage{
format_rows(stats)
}
\arguments{
  \item{stats}{a data frame (or list) with the columns \code{Time},
    \code{Mean}, \code{Var}, \code{Np} and, for rows with limits, both
    \code{VarLo} and \code{VarHi}, \code{Anchor} for shaped windows,
    then the added statistics' columns (\code{SD}, \code{Min},
    \code{Max}, \code{Median}, \code{Q<p>}, \code{MeanLo},
    \code{MeanHi}, \code{AR1}, \code{VarX}) written in their order after
    the others, as the program writes them; other columns are not
    written: what \code{\link{running_stats}} or
    \code{\link{read_result}} gives.}
}
\details{
  The numbers are rounded once to single precision and written in the
  program's fixed columns; \code{NA} in \code{VarLo}, \code{VarHi},
  \code{MeanLo} and \code{MeanHi} is
  written as the program's fill value for a window without limits
  (\code{-.999990E+05}), a NaN with its sign (\code{-NaN} for the variance
  of a one-point window).
}
\value{
  One character string holding the rows, each ending in a line end
  (\code{""} for no windows).
}
\seealso{\code{\link{running_stats}}}
\examples{
w <- running_stats(c(1, 2, 3, 3.5, 10, 11, 12), c(2, 4, 8, 6, 1, 1, 1), tseg = 2.5)
cat(format_rows(w))
cat(format_rows(running_stats(c(1, 2, 3, 4, 5), c(1, 3, 2, 5, 4), tseg = 2, limits = FALSE)))
# The added columns after the others.
cat(format_rows(running_stats(c(1, 2, 3, 3.5, 10, 11, 12), c(2, 4, 8, 6, 1, 1, 1), tseg = 2.5,
                              stats = c("median", "meanci"))))
}
