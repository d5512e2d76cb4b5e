\name{run}
\alias{run}
\title{Run the Program on a Configuration File}
\description{
  What \command{kelvaron CONFIG} does with the configuration file
  \code{config}: reads it and the series it names, computes the windows and
  writes the result file.
}
\usage{
run(config)
}
\arguments{
  \item{config}{the configuration file (a leading \code{~} is expanded).}
}
\details{
  The file names inside the configuration are taken relative to the
  current working folder, as the program takes them.  The result file
  replaces an old one as the program replaces it: a temporary file in the
  same folder, renamed over the name once complete.  No signal handler is
  installed.  R's interrupt is looked at before the result file is opened
  and while it is written; one that comes while it is written takes effect
  once the file is complete, so the old result is replaced whole or not at
  all.  The program's warnings (on its standard error) are
  \code{kelvaron_warning} conditions, in their order, each the program's
  line; an error's field \code{stderr} holds the stop's text after them.
  One run at a time in an R process.
}
\value{\code{NULL}, invisibly.}
\section{Errors}{
  \code{kelvaron_config_error} for an error in the group \code{cfg} (the
  message is the program's \code{CONFIG:LINE: message}) or a result that
  names an input; \code{kelvaron_file_error} when the configuration or the
  series cannot be opened or the result cannot be written;
  \code{kelvaron_series_error} for the series file's refusals;
  \code{kelvaron_numerical_error} for a failure of the numerical library
  (the rows before the failing window are in the result file, as the
  program leaves them).
}
\seealso{\code{\link{read_result}}}
\examples{
old <- setwd(tempdir())
set.seed(4)
writeLines(c("# a series", sprintf("\%.3f \%.4f", cumsum(runif(100, 0, 2)), rnorm(100))), "s.txt")
writeLines(c("&cfg", " tseg = 10,", " fnin = 's.txt',", " alpha = 0.1,", " fnout = 's.res'", "/"),
           "s.cfg")
run("s.cfg")
writeLines(head(readLines("s.res"), 30))
# A refusal: the program's message, as an R error.
writeLines(c("&cfg", " tseg = 10, width = 3", "/"), "bad.cfg")
tryCatch(run("bad.cfg"), kelvaron_error = function(e) conditionMessage(e))
unlink(c("s.txt", "s.cfg", "s.res", "bad.cfg"))
setwd(old)
}
