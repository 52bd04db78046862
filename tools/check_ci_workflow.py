#!/usr/bin/env python3
"""Checks the hosted CI definition against the project: it parses, it has a
job for each of Linux, Windows and macOS, every job runs a command, and
every preset and script the commands name exists.

    python3 tools/check_ci_workflow.py [WORKFLOW]   (default .github/workflows/ci.yml)

Needs PyYAML (Debian: python3-yaml).
"""
import json
import re
import sys
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parent.parent

# A command that names a preset, and the kind of preset it needs.
PRESET_COMMANDS = {
    r"cmake --workflow --preset (\S+)": "workflowPresets",
    r"cmake --preset (\S+)": "configurePresets",
    r"cmake --build --preset (\S+)": "buildPresets",
    r"ctest --preset (\S+)": "testPresets",
    r"cpack --preset (\S+)": "packagePresets",
}
# job: how the name of its runner image starts
JOBS = {"linux": "ubuntu-", "windows": "windows-", "macos": "macos-"}


def problems(workflow, presets):
    names = {kind: {preset["name"] for preset in presets.get(kind, [])}
             for kind in PRESET_COMMANDS.values()}
    jobs = workflow.get("jobs") or {}
    found = []
    for job, image in JOBS.items():
        if not str(jobs.get(job, {}).get("runs-on", "")).startswith(image):
            found.append(f"no job {job!r} on a {image}* runner")
    for job, definition in jobs.items():
        commands = [step["run"] for step in definition.get("steps", []) if "run" in step]
        if not commands:
            found.append(f"{job}: runs no command")
        for command in commands:
            for pattern, kind in PRESET_COMMANDS.items():
                found += [f"{job}: {command!r} names no preset of {kind}"
                          for name in re.findall(pattern, command) if name not in names[kind]]
            found += [f"{job}: {command!r} names a missing script"
                      for script in re.findall(r"\bbash (\S+)", command)
                      if not (ROOT / script).is_file()]
    return found


def main():
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / ".github" / "workflows" / "ci.yml"
    workflow = yaml.safe_load(path.read_text())
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    found = problems(workflow, presets)
    for problem in found:
        print(f"{path}: {problem}", file=sys.stderr)
    if not found:
        print(f"{path}: its jobs and the presets they name are in order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
