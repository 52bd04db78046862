#!/usr/bin/env python3
"""The report on both programs (the package tools/vector_report):

    python3 tools/report.py [--runs N] [--configs a,b,...] [--quick] [--seed S] [--out DIR]
    python3 tools/report.py --lesson
    python3 tools/report.py --from measurements.json [--out DIR]

It needs SciPy, and to read the binaries Capstone and pyelftools. Where the
python3 that runs it lacks them (pyenv's, a virtual environment's) and the
system's /usr/bin/python3 has them, it runs again with that one."""
import importlib.util
import os
import subprocess
import sys
from pathlib import Path

# module: the Debian package that brings it
NEEDED = {"scipy": "python3-scipy", "capstone": "python3-capstone",
          "elftools": "python3-pyelftools"}
SYSTEM_PYTHON = "/usr/bin/python3"


def missing_here():
    return [module for module in NEEDED if importlib.util.find_spec(module) is None]


def system_python_has_them():
    if not os.path.exists(SYSTEM_PYTHON) or os.path.realpath(sys.executable) == \
            os.path.realpath(SYSTEM_PYTHON):
        return False
    check = f"import {', '.join(NEEDED)}"
    return subprocess.run([SYSTEM_PYTHON, "-c", check], capture_output=True).returncode == 0


if __name__ == "__main__":
    missing = missing_here()
    if missing and system_python_has_them():
        print(f"tools/report.py: this python3 ({sys.executable}) lacks {', '.join(missing)}; "
              f"running with {SYSTEM_PYTHON}, which has them", file=sys.stderr, flush=True)
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, *sys.argv])
    if "scipy" in missing:
        sys.exit(f"tools/report.py: no SciPy for {sys.executable} (Debian: sudo apt-get install "
                 f"{' '.join(NEEDED[m] for m in missing)})")
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from vector_report.main import main
    main(missing)
