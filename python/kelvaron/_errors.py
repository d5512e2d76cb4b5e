"""The exceptions of kelvaron: every failure the program reports, raised."""

from __future__ import annotations

from typing import Any

# The attributes OSError keeps outside the instance's __dict__.
_OS_ERROR_FIELDS = ("errno", "strerror", "filename", "filename2")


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

    def __reduce__(self) -> tuple[Any, ...]:
        # Whole across processes (a dask worker's failure reaches the
        # client): the message and both texts, and every attribute set on
        # the exception (filename, errno, strerror, ...), which
        # BaseException.__setstate__ sets again.
        state = dict(self.__dict__)
        if isinstance(self, OSError):
            state.update({k: getattr(self, k) for k in _OS_ERROR_FIELDS if getattr(self, k) is not None})
        message = self.args[0] if self.args else ""
        return type(self), (message, self.stdout, self.stderr), state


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

    The message is the program's warning line, ``FILE:LINE: warning: TEXT``,
    or ``kelvaron: warning: TEXT`` where no file is to blame (a series held
    in arrays).  The result is the same as without it.
    """


for _cls in (KelvaronWarning, KelvaronError, NumericalError, ConfigError, SeriesError, FileError, ResultFormatError):
    _cls.__module__ = "kelvaron"
