#!/usr/bin/env python3
"""Checks that every include in src/ runs downward through the pipeline's
folders, and that nothing the program or the Python module builds includes
numlib.  Usage: check_layers.py SRC_DIR [PYTHON_BINDING ...]"""
import re
import sys
from pathlib import Path

# Highest first: a folder may include itself and the folders after it.
ORDER = ["driver", "run", "output", "input", "stats", "common", "probability", "base"]
# The delivered library beside the program: it may include anything below
# the driver, and nothing else may include it.
NUMLIB = "numlib"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def main() -> int:
    src = Path(sys.argv[1])
    bindings = [Path(p) for p in sys.argv[2:]]
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if folder == NUMLIB:
                ok = target == NUMLIB or (target in ORDER and target != "driver")
            elif target == NUMLIB or target not in ORDER or folder not in ORDER:
                ok = False
            else:
                ok = ORDER.index(target) >= ORDER.index(folder)
            if not ok:
                faults.append(f"{path}: includes {target}/, above or beside {folder}/")
    for path in bindings:
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target in ("driver", NUMLIB):
                faults.append(f"{path}: a binding includes {target}/")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
