#!/usr/bin/python3
"""Runs the commands of the README and docs/*.md exactly as written.

A fenced code block right after a line `<!-- test: NAME [NAME...] -->`
belongs to each NAME; the blocks of a NAME run in order (the documents in
the order given), in a fresh folder
holding a copy of examples/core7.{cfg,txt,res} and, for the batch names,
three series under series/, with the built kelvaron and kelvaron-plot first
on the PATH.  A `sh` block runs with sh, `python` with /usr/bin/python3 and
`r` with Rscript.  A block after `<!-- test-output: NAME ... -->` is what
NAME must print on standard output; nothing may appear on standard error.

The reading commands run again on results with -NaN and the fill value,
with and without limits, where the missing values must be counted (or, for
the CSV of awk, left empty) exactly where the file has them.

Usage: doc_commands.py KELVARON KELVARON_PLOT EXAMPLES_DIR DOCUMENT...
Exit status 77 (skipped) when a tool is missing, unless CI is set.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUNNERS = {"sh": ["sh"], "python": ["/usr/bin/python3"], "r": ["Rscript", "--vanilla"]}
SUFFIX = {"sh": ".sh", "python": ".py", "r": ".R"}

# A small series whose windows (tseg 2.5) have 4, 3, 2 and 1 points: limits,
# the fill value, and -NaN in Var.
MIXED_SERIES = "# mixed\n1.0 2.0\n2.0 4.0\n3.0 8.0\n3.5 6.0\n10.0 1.0\n11.0 1.0\n12.0 1.0\n"
MIXED_SUMMARY = {True: "4 rows, missing per column: 0 0 1 0 2 2\n",
                 False: "4 rows, missing per column: 0 0 1 0\n"}
MIXED_CSV = {
    True: "Time,Mean,Var,Np,VarLo,VarHi\n"
          "0.237500E+01,0.500000E+01,0.666667E+01,4,0.213941E+01,0.926854E+02\n"
          "0.283333E+01,0.600000E+01,0.400000E+01,3,0.108432E+01,0.157985E+03\n"
          "0.325000E+01,0.700000E+01,0.200000E+01,2,,\n"
          "0.350000E+01,0.600000E+01,,1,,\n",
    False: "Time,Mean,Var,Np\n"
           "0.237500E+01,0.500000E+01,0.666667E+01,4\n"
           "0.283333E+01,0.600000E+01,0.400000E+01,3\n"
           "0.325000E+01,0.700000E+01,0.200000E+01,2\n"
           "0.350000E+01,0.600000E+01,,1\n",
}
READERS = ("read-numpy", "read-pandas", "read-r", "read-awk")
BATCH = ("batch-loop", "batch-parallel")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def parse(document, blocks, outputs):
    """Adds the document's blocks to {name: [(language, code)]} and its
    expected outputs to {name: expected output}."""
    where = os.path.basename(document)
    lines = open(document, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"<!-- (test|test-output): ([a-z0-9 -]+) -->", lines[i])
        i += 1
        if not m:
            continue
        while i < len(lines) and lines[i] == "":
            i += 1
        fence = re.fullmatch(r"```([a-z]*)", lines[i]) if i < len(lines) else None
        if not fence:
            fail(f"{where} line {i}: a test marker not followed by a code block")
            continue
        end = lines.index("```", i + 1)
        code = "\n".join(lines[i + 1:end]) + "\n"
        i = end + 1
        for name in m.group(2).split():
            if m.group(1) == "test":
                if fence.group(1) not in RUNNERS:
                    fail(f"{name}: a block in '{fence.group(1)}', which this test cannot run")
                blocks.setdefault(name, []).append((fence.group(1), code))
            else:
                if name in outputs:
                    fail(f"{where}: a second output of {name}")
                outputs[name] = code


def prepare(examples):
    work = tempfile.mkdtemp(prefix="readme-")
    os.mkdir(os.path.join(work, "examples"))
    for f in ("core7.cfg", "core7.txt", "core7.res"):
        shutil.copy(os.path.join(examples, f), os.path.join(work, "examples", f))
    return work


def run_blocks(name, blocks, work, env):
    """Runs the blocks of `name` in `work`; its standard output, or None."""
    out = ""
    for n, (language, code) in enumerate(blocks):
        script = os.path.join(work, f".block{n}{SUFFIX[language]}")
        with open(script, "w", encoding="utf-8") as f:
            f.write(code)
        r = subprocess.run(RUNNERS[language] + [script], cwd=work, env=env, capture_output=True, text=True,
                           timeout=300)
        os.remove(script)
        if r.returncode != 0 or r.stderr:
            fail(f"{name}: block {n + 1} ({language}) exited with {r.returncode}:\n{r.stderr}")
            return None
        out += r.stdout
    return out


def make_mixed(work, kelvaron, limits):
    """Replaces examples/core7.res by the mixed series' result."""
    with open(os.path.join(work, "mixed.txt"), "w") as f:
        f.write(MIXED_SERIES)
    with open(os.path.join(work, "mixed.cfg"), "w") as f:
        f.write("&cfg\n tseg = 2.5, fnin = 'mixed.txt', fnout = 'examples/core7.res', varconf = %s\n/\n"
                % ("T" if limits else "F"))
    subprocess.run([kelvaron, "mixed.cfg"], cwd=work, check=True)


def main():
    kelvaron, plot, examples = (os.path.abspath(a) for a in sys.argv[1:4])
    documents = [os.path.abspath(a) for a in sys.argv[4:]]
    needed = {"Rscript": shutil.which("Rscript"), "parallel": shutil.which("parallel"), "gnuplot": shutil.which("gnuplot"),
              "/usr/bin/python3": os.access("/usr/bin/python3", os.X_OK)}
    if needed["/usr/bin/python3"]:
        probe = subprocess.run(["/usr/bin/python3", "-c", "import numpy, pandas"], capture_output=True)
        needed["python3-numpy, python3-pandas"] = probe.returncode == 0
    missing = [tool for tool, found in needed.items() if not found]
    if missing:
        text = "missing: " + ", ".join(missing) + " (Debian packages in .ci/packages.txt)"
        if os.environ.get("CI"):
            print("FAIL: " + text, file=sys.stderr)
            return 1
        print("SKIP: " + text)
        return 77

    tools = tempfile.mkdtemp(prefix="readme-bin-")
    os.symlink(kelvaron, os.path.join(tools, "kelvaron"))
    os.symlink(plot, os.path.join(tools, "kelvaron-plot"))
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")

    blocks, outputs = {}, {}
    for document in documents:
        parse(document, blocks, outputs)
    for name in READERS + BATCH + ("plot", "outlier-variance", "extras-plot", "extras-pandas"):
        if name not in blocks:
            fail(f"{name}: no such block in the documents")
    for name in outputs:
        if name not in blocks:
            fail(f"{name}: an output without a block")

    results = {}
    for name, code in blocks.items():
        work = prepare(examples)
        if name in BATCH:
            os.mkdir(os.path.join(work, "series"))
            lines = open(os.path.join(examples, "core7.txt")).read().splitlines(True)
            series = {"core7.txt": lines, "core7-top.txt": lines[:202], "core7-bottom.txt": lines[:2] + lines[-200:]}
            for f, text in series.items():
                with open(os.path.join(work, "series", f), "w") as out:
                    out.writelines(text)
        out = run_blocks(name, code, work, env)
        if out is not None and name in outputs and out != outputs[name]:
            fail(f"{name}: printed\n{out}instead of\n{outputs[name]}")
        if out is not None and name in BATCH:
            results[name] = {f: open(os.path.join(work, "results", f)).read()
                             for f in sorted(os.listdir(os.path.join(work, "results")))}
            for f, text in results[name].items():
                if f"# File = series/{f[:-4]}.txt\n" not in text:
                    fail(f"{name}: results/{f} is not the result of series/{f[:-4]}.txt")
        if out is not None and name in ("plot", "extras-plot"):
            for picture in ("examples/core7.png", "core7.svg") if name == "plot" else ("core7x.png",):
                if not os.path.getsize(os.path.join(work, picture)):
                    fail(f"plot: {picture} is empty")
        if name in READERS:
            for limits in (True, False):
                make_mixed(work, kelvaron, limits)
                out = run_blocks(name, code, work, env)
                if out is None:
                    continue
                what = "with limits" if limits else "without limits"
                if name == "read-awk":
                    csv = open(os.path.join(work, "core7.csv")).read()
                    if csv != MIXED_CSV[limits]:
                        fail(f"{name} {what}: wrote\n{csv}instead of\n{MIXED_CSV[limits]}")
                elif out != MIXED_SUMMARY[limits]:
                    fail(f"{name} {what}: printed\n{out}instead of\n{MIXED_SUMMARY[limits]}")
        shutil.rmtree(work)
        print(f"{name}: {'ok' if not any(f.startswith(name) for f in failures) else 'FAILED'}")
    if len(results) == 2 and results["batch-loop"] != results["batch-parallel"]:
        fail("the loop and parallel give different results")
    shutil.rmtree(tools)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
