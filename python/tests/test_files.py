"""read_series and run against the program: the same pairs, results, refusals and texts."""
from __future__ import annotations

import errno
import os
import pickle
import re
import subprocess
import sys
import warnings

import numpy
import pytest

import kelvaron
from conftest import EXAMPLES, REPO, config, series_text
from test_running_stats import core_series

F32 = numpy.float32

# Layouts the reading rules take: separators, exponent letters, repeat and
# null forms, CR LF, a byte-order mark, text after the pair and after the
# data, and a decimal between two floats that float64 would round to a tie.
LAYOUTS = {
    "plain": b"# c\n1.5 2.5\n2.0 3.0\n2.5 1.0\n4.0 2.0\n",
    "forms": b"# c\n1.5,2.5\n2.0D0 3.0E0\n2*0.5\n, 7\n3.0 2.5 # remark\n4.5\n6.0\n5.0 1.0 /\n9.0 4x\n10 10\n",
    "crlf_bom": b"\xef\xbb\xbf# c\r\n1 2\r\n\r\n2 3\r\n3 nan\r\n4 -inf\r\n5 1\r\n",
    "tie": b"# c\n1.00000005960464477539062500001 1\n1.0 2\n1.00000005960464477539062500001 3\n2 4\n3 5\n",
}


@pytest.mark.parametrize("name", sorted(LAYOUTS))
def test_read_series_reads_as_the_program(program, tmp_path, monkeypatch, name):
    """The pairs' bits: their windows equal the program's on the same file."""
    (tmp_path / "s.txt").write_bytes(LAYOUTS[name])
    run = program.run(tmp_path, config(10.0))
    assert run.status == 0
    monkeypatch.chdir(tmp_path)
    s = kelvaron.read_series("s.txt")
    assert s.t.dtype == s.x.dtype == F32 and len(s) == len(s.t) == len(s.x)
    assert kelvaron.running_stats(s.t, s.x, 10.0).text() == run.rows
    if name == "tie":
        # Through float64 the decimal lands on a tie between two floats and
        # goes to the even one; the program's single rounding does not.
        assert s.t[0] == F32(1.0) + numpy.finfo(F32).eps and F32(float("1.00000005960464477539062500001")) == 1.0


def test_warnings_are_the_programs(program, tmp_path, monkeypatch):
    """Every warning case of the program's tests: run gives the program's
    warning lines, in order, as KelvaronWarning, and the same result;
    read_series gives the series reader's."""
    cases = sorted(p.stem for p in (REPO / "tests/driver/warning_cases").glob("*.cfg"))
    assert len(cases) > 10
    monkeypatch.chdir(tmp_path)
    for case in cases:
        source = REPO / "tests/driver/warning_cases" / case
        config_text = source.with_suffix(".cfg").read_text()
        series = source.with_suffix(".txt").read_bytes()
        run = program.run(tmp_path, config_text, {"s.txt": series})
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                kelvaron.run("c.cfg")
                result = (tmp_path / "r.res").read_bytes()
            except kelvaron.KelvaronError as e:
                result = e.stderr
        lines = [str(w.message) + "\n" for w in caught]
        assert all(w.category is kelvaron.KelvaronWarning for w in caught), case
        if run.status == 0:
            assert "".join(lines) == run.stderr and result == run.result, case
        else:
            assert "".join(lines) + result == run.stderr, case
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                kelvaron.read_series("s.txt")
            except kelvaron.SeriesError:
                pass
        assert all(str(w.message) + "\n" in run.stderr for w in caught), case
    # A filter that makes them errors raises the first.
    (tmp_path / "s.txt").write_text("# c\n1 2\n2 3\n3 4x\n5 6\n")
    with warnings.catch_warnings():
        warnings.simplefilter("error", kelvaron.KelvaronWarning)
        with pytest.raises(kelvaron.KelvaronWarning, match="s.txt:4: warning: the data end here"):
            kelvaron.read_series("s.txt")


WARNING_CASES = REPO / "tests/driver/warning_cases"


def settings(config_text: str) -> tuple[float, float]:
    """tseg and alpha of a warning case's configuration, read as the program reads them."""
    def value(key: str, default: str) -> float:
        m = re.search(rf"\b{key}\s*=\s*([^,\s/&]+)", config_text)
        v = kelvaron._core.parse_real(m.group(1) if m else default)
        assert v is not None, key
        return v
    return value("tseg", "NaN"), value("alpha", "0.05")


def without_file(line: str) -> str:
    """A warning line of the program as the module gives it for a series
    held in arrays: no file or line to blame, the series unnamed."""
    return re.sub(r"^(s\.txt|c\.cfg)(:\d+)?: warning: ", "kelvaron: warning: ", line).replace("s.txt", "the series")


def recorded(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    assert all(w.category is kelvaron.KelvaronWarning for w in caught)
    return [str(w.message) for w in caught], result


@pytest.mark.parametrize("case", sorted(p.stem for p in WARNING_CASES.glob("*.cfg")))
def test_the_arrays_get_the_programs_warnings(program, tmp_path, monkeypatch, case):
    """Every warning case of the program through read_series and
    running_stats: the reader's lines as the program's, then the scan's and
    the alpha's without a file (the configuration's own warnings, about its
    text, have no counterpart), the same rows; and each warning explained in
    running_stats' docstring."""
    config_text = (WARNING_CASES / f"{case}.cfg").read_text()
    run = program.run(tmp_path, config_text, {"s.txt": (WARNING_CASES / f"{case}.txt").read_bytes()})
    assert run.status == 0
    monkeypatch.chdir(tmp_path)
    reader, series = recorded(lambda: kelvaron.read_series("s.txt"))
    tseg, alpha = settings(config_text)
    scan, w = recorded(lambda: kelvaron.running_stats(series.t, series.x, tseg, alpha))
    said = run.stderr.splitlines()
    from_config = [without_file(line) for line in said if line.startswith("c.cfg:") and "alpha = " in line]
    from_series = [line for line in said if not line.startswith("c.cfg:")]
    assert reader == from_series[:len(reader)]
    assert scan == from_config + [without_file(line) for line in from_series[len(reader):]]
    assert all(line.startswith("kelvaron: warning: ") for line in scan)
    assert w.text() == run.rows
    for line in scan:
        head = re.split(r"[:(]", line[len("kelvaron: warning: "):])[0].split()[:5]
        pattern = r"\s+".join(r"\S+" if re.match(r"-?\d", word) else re.escape(word) for word in head)
        assert re.search(pattern, kelvaron.running_stats.__doc__), line


def test_the_issues_notebook_cases():
    """Falling times, a NaN time and alpha = 0.95 in arrays: what the program
    says of them, where before the module said nothing or the wrong thing."""
    t = numpy.arange(100.0)
    said, _ = recorded(lambda: kelvaron.running_stats(t[::-1], t, 5.0))
    assert len(said) == 1 and said[0].startswith("kelvaron: warning: the times fall here (98 after 99)")
    tn = t.copy()
    tn[10] = numpy.nan
    said, w = recorded(lambda: kelvaron.running_stats(tn, t, 5.0))
    assert len(w) == 10 and said == [
        "kelvaron: warning: the time of point 11 is NaN: its window takes every later point, so the scan ends "
        "there with 10 windows and the 89 points after it start none"]
    said, _ = recorded(lambda: kelvaron.running_stats(t, t, 5.0, alpha=0.95))
    assert said == ["kelvaron: warning: alpha = 0.95 is the significance level: it gives 5 % limits for the "
                    "variance (95 % limits are alpha = 0.05)"]
    said, _ = recorded(lambda: kelvaron.running_stats(t, t, 5.0, alpha=0.95, limits=False))
    assert said == []


def test_long_series(program, tmp_path, monkeypatch):
    """More pairs than the program once took: the same windows."""
    t, x = core_series(60000, 23)
    run = program.run(tmp_path, config(25.0), {"s.txt": series_text(t, x)})
    monkeypatch.chdir(tmp_path)
    s = kelvaron.read_series("s.txt")
    assert len(s) == 60000 and kelvaron.running_stats(s.t, s.x, 25.0).text() == run.rows


def test_read_series_of_the_example():
    s = kelvaron.read_series(EXAMPLES / "core7.txt")
    assert len(s) == len(s.t) == 420 and (s.t[:2] == [F32("3.14"), F32("8.35")]).all()
    assert repr(s) == "<Series: 420 pairs>"
    frame = s.to_pandas()
    assert list(frame.columns) == ["t", "x"] and (frame["x"].to_numpy() == s.x).all()
    # The tuple of the releases before, for one release.
    with pytest.warns(FutureWarning, match="Unpacking a Series as t, x goes in the next release"):
        t, x = s
    assert t is s.t and x is s.x
    with pytest.warns(FutureWarning, match="series.t and series.x"):
        assert s[1] is s.x


# (series file content or None for none, what is wrong): each as the
# program says it.
SERIES_REFUSALS = {
    "missing": (None, kelvaron.FileError),
    "folder": ("<dir>", kelvaron.FileError),
    "empty": (b"", kelvaron.SeriesError),
    "comments only": (b"# a\n# b\n", kelvaron.SeriesError),
}


@pytest.mark.parametrize("case", sorted(SERIES_REFUSALS))
def test_read_series_refusals(program, tmp_path, monkeypatch, case):
    content, kind = SERIES_REFUSALS[case]
    if content == "<dir>":
        (tmp_path / "s.txt").mkdir()
    elif content is not None:
        (tmp_path / "s.txt").write_bytes(content)
    run = program.run(tmp_path, config(10.0))
    monkeypatch.chdir(tmp_path)
    with pytest.raises(kind) as e:
        kelvaron.read_series("s.txt")
    assert run.status == 1 and (e.value.stdout, e.value.stderr) == (run.stdout, run.stderr)
    assert str(e.value).startswith(run.stdout.strip().split("\n")[0])
    if case == "missing":
        assert isinstance(e.value, OSError) and e.value.errno == errno.ENOENT and e.value.filename == "s.txt"


def listing(folder) -> list[str]:
    return sorted(os.listdir(folder))


@pytest.mark.parametrize("tseg,limits", [(25.0, True), (25.0, False), (-1.0, True)])
def test_run_writes_the_programs_result(program, tmp_path, monkeypatch, tseg, limits):
    t, x = core_series(3000, 21)
    t[100] = numpy.nan
    files = {"s.txt": series_text(t, x)}
    ref = program.run(tmp_path, config(tseg, 0.05, limits), files).result
    (tmp_path / "r.res").write_text("an old result\n")
    os.chmod(tmp_path / "r.res", 0o640)
    monkeypatch.chdir(tmp_path)
    assert kelvaron.run("c.cfg") is None
    assert (tmp_path / "r.res").read_bytes() == ref
    assert listing(tmp_path) == ["c.cfg", "r.res", "s.txt"]  # no temporary file left
    assert os.stat(tmp_path / "r.res").st_mode & 0o777 == 0o640  # replaced as the program replaces


# (configuration, files, what is wrong), each the program's refusal.
RUN_REFUSALS = {
    "no configuration": (None, {}, kelvaron.FileError),
    "unknown key": ("&cfg\n tseg = 5, width = 3\n/\n", {}, kelvaron.ConfigError),
    "bad alpha": (config(5.0, 1.5), {"s.txt": "1 2\n"}, kelvaron.ConfigError),
    "result is the config": (config(5.0, fnout="c.cfg"), {"s.txt": "1 2\n"}, kelvaron.ConfigError),
    "result is the series": (config(5.0, fnout="./s.txt"), {"s.txt": "1 2\n"}, kelvaron.ConfigError),
    "no series": (config(5.0), {}, kelvaron.FileError),
    "empty series": (config(5.0), {"s.txt": ""}, kelvaron.SeriesError),
    "no result folder": (config(5.0, fnout="no/r.res"), {"s.txt": "1 2\n2 3\n3 4\n"}, kelvaron.FileError),
}


@pytest.mark.parametrize("case", sorted(RUN_REFUSALS))
def test_run_refusals(program, tmp_path, monkeypatch, case):
    text, files, kind = RUN_REFUSALS[case]
    old = b"an old result\n"
    (tmp_path / "r.res").write_bytes(old)
    for name, content in files.items():
        (tmp_path / name).write_text(content)
    if text is not None:
        (tmp_path / "c.cfg").write_text(text)
    p = subprocess.run([str(program.path), "c.cfg"], cwd=tmp_path, capture_output=True, text=True)
    monkeypatch.chdir(tmp_path)
    with warnings.catch_warnings(record=True) as caught, pytest.raises(kind) as e:
        warnings.simplefilter("always")
        kelvaron.run("c.cfg")
    # The program's standard error: its warnings (here Python's), then the stop.
    said = "".join(str(w.message) + "\n" for w in caught)
    assert p.returncode == 1 and (e.value.stdout, said + e.value.stderr) == (p.stdout, p.stderr)
    assert (tmp_path / "r.res").read_bytes() == old
    assert ".kelvaron-" not in "".join(listing(tmp_path))


def test_run_keeps_the_interpreters_signals_and_descriptors(tmp_path):
    """After a run that replaced a result, SIGINT is still the interpreter's
    (a KeyboardInterrupt), and no descriptor was opened or closed."""
    t, x = core_series(500, 22)
    (tmp_path / "s.txt").write_text(series_text(t, x))
    (tmp_path / "c.cfg").write_text(config(20.0))
    (tmp_path / "r.res").write_text("old\n")
    script = (
        "import os, signal, time, kelvaron\n"
        "before = sorted(os.listdir('/proc/self/fd'))\n"
        "handlers = [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]\n"
        "kelvaron.run('c.cfg')\n"
        "assert sorted(os.listdir('/proc/self/fd')) == before\n"
        "assert handlers == [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]\n"
        "try:\n"
        "    os.kill(os.getpid(), signal.SIGINT)\n"
        "    time.sleep(5)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n"
    )
    p = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert (p.returncode, p.stdout, p.stderr) == (0, "interrupted\n", "")
    assert (tmp_path / "r.res").read_text().startswith("# KELVARON")


@pytest.mark.parametrize("fnout", ["/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/stderr", "out.link"])
def test_run_refuses_the_interpreters_descriptors(tmp_path, fnout):
    """A result that stands for one of the interpreter's descriptors is
    refused before the run: nothing reaches the script's output, which goes
    on where it was (the program itself writes such a name)."""
    (tmp_path / "s.txt").write_text("1 2\n2 3\n3 4\n")
    (tmp_path / "c.cfg").write_text(config(5.0, fnout=fnout))
    os.symlink("/dev/stdout", tmp_path / "out.link")
    script = (
        "import kelvaron\n"
        "print('before', flush=True)\n"
        "try:\n"
        "    kelvaron.run('c.cfg')\n"
        "except kelvaron.ConfigError as e:\n"
        "    print(e)\n"
        "print('after')\n"
    )
    log = tmp_path / "log.txt"
    log.write_text("earlier\n")
    with open(log, "a") as out:
        p = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, stdout=out, stderr=subprocess.PIPE,
                           text=True, timeout=60)
    message = (f"Error - The result file {fnout} stands for a descriptor of the interpreter; run() writes the "
               "result into a file only")
    assert (p.returncode, p.stderr) == (0, "")
    assert log.read_text() == f"earlier\nbefore\n{message}\nafter\n"
    assert listing(tmp_path) == ["c.cfg", "log.txt", "out.link", "s.txt"]


def test_paths_with_a_nul_are_refused(tmp_path, monkeypatch):
    """The part before the NUL is never used instead."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "s.txt").write_text("1 2\n2 3\n3 4\n")
    (tmp_path / "c.cfg").write_text(config(5.0))
    (tmp_path / "r.res").write_text("old\n")
    for call in (lambda: kelvaron.read_series("s.txt\0.x"), lambda: kelvaron.run("c.cfg\0.x"),
                 lambda: kelvaron.run(b"c.cfg\0"), lambda: kelvaron.read_result("r.res\0.x")):
        with pytest.raises(ValueError, match="null byte"):
            call()
    assert (tmp_path / "r.res").read_text() == "old\n"


def test_exceptions_pickle_whole(tmp_path, monkeypatch):
    """As a dask worker's or a multiprocessing child's failure reaches the
    caller: the class, the message and every attribute."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "c.cfg").write_text("&cfg\n tseg = 5, width = 3\n/\n")
    errors = []
    for call in (lambda: kelvaron.read_series("absent.txt"), lambda: kelvaron.run("absent.cfg"),
                 lambda: kelvaron.run("c.cfg")):
        with pytest.raises(kelvaron.KelvaronError) as e:
            call()
        errors.append(e.value)
    assert isinstance(errors[0], kelvaron.FileError) and isinstance(errors[2], kelvaron.ConfigError)
    assert errors[0].errno == errno.ENOENT and errors[2].filename == "c.cfg"
    for e in errors:
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is type(e) and str(again) == str(e) and again.args == e.args
        assert vars(again) == vars(e)
        for name in ("stdout", "stderr", "status", "errno", "strerror", "filename", "filename2"):
            assert getattr(again, name, None) == getattr(e, name, None), name


def big_series(folder, points=1_000_000):
    """A series whose run writes for a while (76 MB of rows), quick to make."""
    (folder / "s.txt").write_text("".join(f"{i} {i % 7}.5\n" for i in range(points)))
    (folder / "c.cfg").write_text(config(25.0))


# Waits until a run (the thread `run`, or any) has begun writing its temporary file.
WRITING = (
    "import os, signal, threading, time, kelvaron\n"
    "def writing(run):\n"
    "    while run.is_alive() if run else True:\n"
    "        if any('.kelvaron-' in n for n in os.listdir('.')):\n"
    "            return True\n"
    "        time.sleep(0.0005)\n"
    "    return False\n"
)


def test_a_fork_during_a_run_leaves_the_child_free(tmp_path):
    """A child forked while another thread is inside run() (multiprocessing's
    fork) can run on its own: it does not wait for the parent's run lock."""
    big_series(tmp_path)
    (tmp_path / "small.txt").write_text("1 2\n2 3\n3 4\n4 5\n")
    (tmp_path / "small.cfg").write_text(config(1.5, fnin="small.txt", fnout="small.res"))
    # Tried until the fork lands inside the run (a loaded machine may let
    # the run end first).
    script = WRITING + (
        "for attempt in range(5):\n"
        "    worker = threading.Thread(target=kelvaron.run, args=('c.cfg',))\n"
        "    worker.start()\n"
        "    if not writing(worker):\n"
        "        continue\n"
        "    pid = os.fork()\n"
        "    if pid == 0:\n"
        "        kelvaron.run('small.cfg')\n"
        "        os._exit(0)\n"
        "    for _ in range(3000):\n"
        "        done, status = os.waitpid(pid, os.WNOHANG)\n"
        "        if done:\n"
        "            break\n"
        "        time.sleep(0.01)\n"
        "    else:\n"
        "        os.kill(pid, 9)\n"
        "        os.waitpid(pid, 0)\n"
        "        raise SystemExit('the child was blocked')\n"
        "    worker.join()\n"
        "    print(os.waitstatus_to_exitcode(status))\n"
        "    break\n"
    )
    p = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert (p.returncode, p.stdout, p.stderr) == (0, "0\n", "")
    assert (tmp_path / "small.res").read_text().startswith("# KELVARON")
    assert (tmp_path / "r.res").read_text().startswith("# KELVARON")


def test_ctrl_c_during_a_run_keeps_the_old_result(tmp_path):
    """SIGINT while the result is being written: KeyboardInterrupt, the old
    result as it was and no temporary file left."""
    big_series(tmp_path)
    # Tried until the signal lands inside the writing.
    script = WRITING + (
        "def interrupt():\n"
        "    if writing(None):\n"
        "        os.kill(os.getpid(), signal.SIGINT)\n"
        "for attempt in range(5):\n"
        "    with open('r.res', 'w') as f:\n"
        "        f.write('an old result\\n')\n"
        "    threading.Thread(target=interrupt, daemon=True).start()\n"
        "    try:\n"
        "        kelvaron.run('c.cfg')\n"
        "    except KeyboardInterrupt:\n"
        "        print('interrupted')\n"
        "        break\n"
    )
    p = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert (p.returncode, p.stdout, p.stderr) == (0, "interrupted\n", "")
    assert (tmp_path / "r.res").read_text() == "an old result\n"
    assert listing(tmp_path) == ["c.cfg", "r.res", "s.txt"]
