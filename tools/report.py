#!/usr/bin/env python3
"""The report on both programs (the package tools/vector_report):

    python3 tools/report.py [--runs N] [--configs a,b,...] [--quick] [--seed S] [--out DIR]
    python3 tools/report.py --from measurements.json [--out DIR]
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from vector_report.main import main  # noqa: E402

if __name__ == "__main__":
    main()
