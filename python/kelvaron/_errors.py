"""The exceptions of kelvaron: every failure the program reports, raised."""

from __future__ import annotations


class KelvaronError(Exception):
    """A failure the program would report and end on.

    ``str(error)`` is the program's message.  ``stdout`` and ``stderr`` are
    the texts the program writes on its two streams for this failure, line
    ends included, so a caller can print them as the program does; ``status``
    is its exit status.
    """

    status = 1

    def __init__(self, message: str, stdout: str = "", stderr: str = "") -> None:
        super().__init__(message)
        self.stdout = stdout
        self.stderr = stderr

    def __reduce__(self):
        # Whole across processes (a dask worker's failure reaches the client).
        return type(self), (str(self), self.stdout, self.stderr)


class NumericalError(KelvaronError, RuntimeError):
    """The numerical library could not compute a value (its nrerror or a failed check).

    ``str(error)`` is the line the program writes on standard output, e.g.
    ``nrerror: a too large, ITMAX too small in gser_s``, without its leading
    blank; ``stderr`` holds the stop text (``program terminated by nrerror``).
    """


class ConfigError(KelvaronError, ValueError):
    """A configuration the program refuses: a bad alpha, an error in the group cfg."""


class SeriesError(KelvaronError, ValueError):
    """A series file the program refuses for its content (no data, too many pairs)."""


class FileError(KelvaronError, OSError):
    """A file the program cannot open, create or write."""

    def __init__(self, message: str, stdout: str = "", stderr: str = "") -> None:
        OSError.__init__(self, message)
        self.stdout = stdout
        self.stderr = stderr

    def __str__(self) -> str:
        return str(self.args[0])


class ResultFormatError(KelvaronError, ValueError):
    """A file read_result cannot read as a result file of the program."""


class KelvaronWarning(UserWarning):
    """A warning of the program: input that was read, but probably not as meant.

    The message is the program's warning line, ``FILE:LINE: warning: TEXT``.
    The result is the same as without it.
    """


for _cls in (KelvaronWarning, KelvaronError, NumericalError, ConfigError, SeriesError, FileError, ResultFormatError):
    _cls.__module__ = "kelvaron"
