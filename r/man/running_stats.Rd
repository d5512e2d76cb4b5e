\name{running_stats}
\alias{running_stats}
\title{The Running Window Statistics of a Series}
\description{
  The windows of the series \code{(t, x)} as the program computes them:
  mean time, mean value, sample variance, number of points and, with
  limits, the confidence limits of the variance.
}
\usage{
running_stats(t, x, tseg, alpha = 0.05, limits = TRUE, na = "keep",
              anchor = "forward", tstep = 0, tstart = NULL, npmin = 1,
              ends = NULL, stats = NULL, quantiles = NULL, variance = NULL)
}
\arguments{
  \item{t}{times or ages, a numeric vector in file order (they need not
    increase; \code{NaN} and \code{Inf} are taken as the program takes
    them).}
  \item{x}{the values, a numeric vector of the same length.}
  \item{tseg}{the window length, in the units of \code{t}.}
  \item{alpha}{significance level of the variance limits, strictly between
    0 and 1 (checked only with limits); 0.05 gives 95\% limits.}
  \item{limits}{compute the limits \code{VarLo} and \code{VarHi}.}
  \item{na}{\code{"keep"} (a value \code{NA} or \code{NaN} is a point like
    any, its windows \code{NaN}) or \code{"skip"} (such pairs are left out
    first, as the program's tables leave out missing values).}
  \item{anchor}{the windows' shape, as the configuration key:
    \code{"forward"} (from the anchor time on), \code{"centred"} (or
    \code{"centered"}, within \code{tseg/2} of it) or \code{"backward"} (up
    to \code{tseg} before it).  Centred, backward and grid windows need
    times that rise, without \code{NaN}.}
  \item{tstep}{0 (an anchor at every point) or the step of a grid of
    anchors \code{tstart}, \code{tstart + tstep}, \ldots up to the last
    time.}
  \item{tstart}{the grid's first anchor; \code{NULL}: the first time.}
  \item{npmin}{windows of fewer points get \code{NaN} statistics and no
    limits.}
  \item{ends}{\code{NULL}, or \code{"all"}: every anchor's window, to the
    end of the record.}
  \item{stats}{\code{NULL}, or statistics added per window, as the
    configuration key \code{stats}: names of \code{"sd"}, \code{"min"},
    \code{"max"}, \code{"median"}, \code{"quantiles"}, \code{"meanci"}
    (the confidence limits of the mean at \code{alpha}), \code{"ar1"}
    (the lag-one autocorrelation), \code{"varx"} (the variance about the
    exact mean).}
  \item{quantiles}{\code{NULL}, or the probabilities of
    \code{"quantiles"}, each from 0 to 1 (rounded to single precision).}
  \item{variance}{\code{NULL} or \code{"single"} (\code{Var} about the
    single-precision mean, as without the argument) or \code{"exact"}
    (\code{Var}, \code{SD} and every limit from the variance about the
    exact mean).}
}
\details{
  The window statistics of a long series are computed in stretches on up to
  \env{KELVARON_THREADS} threads (the processors the process may run on when
  it is not set), with the same bits.

  Window \eqn{k} starts at point \eqn{k} and holds the consecutive points up
  to the first one whose time lies more than \code{tseg} after the time of
  point \eqn{k}; the last two points start no window.

  Every number is rounded once from double to single precision before the
  computation, as the program stores what it reads; \code{NA} is taken as
  the NaN the program reads for the text \code{NaN}.  For vectors that
  \code{\link{read_series}} gave, the rows are bit-identical to the
  program's on the same file.  A vector read from decimal text by
  \code{read.csv} was rounded once to double already, so in rare cases its
  last single-precision bit differs from the program's single rounding of
  the text.

  R's interrupt is looked at before and after the window scan and between
  blocks of windows while their limits are computed; the scan itself (about
  half a second for a million points) runs through.  The window scan's
  warnings (\code{tseg} not positive or NaN, too few points, a \code{tseg}
  reaching past the last point) are \code{kelvaron_warning} conditions.

  With \code{stats}, \code{quantiles} or \code{variance} the program's
  warning on a \code{Var} more than 1\% above the variance about the exact
  mean (a level large against the spread) is one too, as the run with those
  keys gives it; the keys' refusals are the program's texts.
}
\value{
  A data frame with one row per window and the columns of the result file:
  \code{Time} (mean time), \code{Mean}, \code{Var} (divisor \code{Np - 1};
  \code{NaN} for a one-point window), \code{Np} (integer) and, with limits,
  \code{VarLo} and \code{VarHi}, which are \code{NA} for windows of fewer
  than three points; for any shape but forward windows at every point
  (\code{anchor}, \code{tstep}, \code{npmin}, \code{ends}) the column
  \code{Anchor} last, each window's anchor time, as the program's result
  file has it; then the added statistics' columns in the result file's
  order and under its names: \code{SD}, \code{Min}, \code{Max},
  \code{Median}, \code{Q<p>} (one per probability, \code{Q0.05}),
  \code{MeanLo} and \code{MeanHi} (\code{NA} for a window of one point),
  \code{AR1}, \code{VarX}.  The numbers are single-precision values held
  as doubles.
}
\section{Errors}{
  \code{kelvaron_config_error} for limits with an \code{alpha} the program
  refuses (its message, naming \code{limits}), a window shape or added
  statistics the program's keys refuse; \code{kelvaron_series_error} for times that fall
  or are \code{NaN} where the shape needs them to rise; \code{kelvaron_numerical_error} when the library
  cannot compute a window's limits; \code{kelvaron_argument_error} for
  arguments that are no series.
}
\seealso{\code{\link{format_rows}}, \code{\link{read_series}}}
\examples{
set.seed(2)
t <- cumsum(rgamma(1000, 2, scale = 1.25))
x <- 3 + cumsum(rnorm(1000, sd = 0.02))
w <- running_stats(t, x, tseg = 25)
head(w)
plot(w$Time, w$Var, type = "l", log = "y", xlab = "Age", ylab = "Variance")
lines(w$Time, w$VarLo, lty = 2)
lines(w$Time, w$VarHi, lty = 2)
# Without limits, and at another level.
head(running_stats(t, x, tseg = 25, limits = FALSE))
head(running_stats(t, x, tseg = 25, alpha = 0.01))
# Centred windows on a grid of 10 years, at least 5 points each.
head(running_stats(t, x, tseg = 25, anchor = "centred", tstep = 10, npmin = 5))
# Every added statistic, the variance about the exact mean.
a <- running_stats(t, x, tseg = 25, variance = "exact",
                   stats = c("sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"),
                   quantiles = c(0.05, 0.95))
names(a)
head(a[c("Time", "Median", "Q0.05", "Q0.95", "MeanLo", "MeanHi")])
}
