\name{kelvaron-package}
\alias{kelvaron-package}
\alias{kelvaron}
\alias{kelvaron_error}
\alias{kelvaron_warning}
\docType{package}
\title{Running Window Statistics as the Program KELVARON Computes Them}
\description{
  Window \eqn{k} of a series starts at point \eqn{k} and holds the
  consecutive points up to the first one whose time lies more than
  \code{tseg} after the time of point \eqn{k}.  For every window the package
  gives the mean time, the mean value, the sample variance, the number of
  points and the chi-square confidence limits of the variance, bit for bit
  as the program KELVARON writes them: the package links the program's own
  compiled routines, which compute in single precision with the program's
  rounding.

  \code{\link{running_stats}} computes the windows of numeric vectors,
  \code{\link{read_series}} reads a series file by the program's rules
  (the free format, or a CSV, TSV, NOAA or PANGAEA table),
  \code{\link{read_result}} reads a result file of the program (or its
  plain CSV or TSV table),
  \code{\link{run}} does what the program does with a configuration file,
  and \code{\link{format_rows}} writes windows as the program's rows.
}
\section{Conditions}{
  Input that was read, but probably not as meant, gives warnings of class
  \code{kelvaron_warning}, each the program's warning line.  A failure the
  program would report and end on is an error of class
  \code{kelvaron_error} and of one of the classes
  \code{kelvaron_config_error}, \code{kelvaron_series_error},
  \code{kelvaron_file_error}, \code{kelvaron_numerical_error}; its message
  is the program's, and its fields \code{stdout} and \code{stderr} hold the
  texts the program writes on its two streams for it, \code{status} its exit
  status (1), and, where there are such, \code{file} the file it is about
  and \code{errno} the system's reason.  Arguments the package cannot take
  are errors of class \code{kelvaron_argument_error},
  \code{read_result}'s refusals of class \code{kelvaron_result_format_error}
  or \code{kelvaron_file_error}.  Nothing in the package ends R or writes to
  the console.
}
\section{Building}{
  The package's \file{configure} builds the library targets of the project
  with the project's CMake, with its flags (no fast-math, no fused
  multiply-adds), and links their static libraries.  Installed from the
  project's tree (\code{R CMD INSTALL r}) it finds the sources above the
  package; otherwise the environment variable \env{KELVARON_SOURCE_DIR}
  names the project's top folder, and \env{KELVARON_BUILD_DIR} may name a
  CMake build folder of it to use.
}
\examples{
set.seed(1)
t <- cumsum(rgamma(2000, 2, scale = 1.25))
x <- sin(t / 300) + rnorm(2000, sd = 0.1)
w <- running_stats(t, x, tseg = 50)
head(w)
}
\keyword{package}
