"""What the tests may use of this machine: the memory really available and
the cores this process may run on, read afresh each time.

Run by CTest each time it lists the tests (see share/CMakeLists.txt), it
writes from them the file of resources CTest shares out, so that the tests
running at once
never ask for more memory than there is, and fails with one line where
there is not enough for the largest single program run.

Available memory is the smaller of MemAvailable and, for each memory cgroup
from this process's own up to the root, its limit less what it holds that
cannot be reclaimed (usage less inactive file cache, as MemAvailable counts
cache as available too): /proc/meminfo shows the whole machine's memory
inside a cgroup that has far less."""
import json
import os
import sys
from pathlib import Path

MIB = 1024 * 1024

# What the test processes themselves hold (interpreters, the shell stand-in,
# CTest), beside the program runs they bound.
OVERHEAD_MIB = 256


def _read_number(path):
    try:
        text = Path(path).read_text().strip()
    except OSError:
        return None
    return None if text in ("max", "") else int(text)


def _inactive_file(folder, key):
    try:
        for line in (folder / "memory.stat").read_text().splitlines():
            name, _, value = line.partition(" ")
            if name == key:
                return int(value)
    except OSError:
        pass
    return 0


def _cgroup_headroom():
    """The least room left under any memory cgroup limit above this process,
    in bytes; None where no cgroup limits it."""
    try:
        lines = Path("/proc/self/cgroup").read_text().splitlines()
    except OSError:
        return None
    room = None
    for line in lines:
        _, controllers, group = line.split(":", 2)
        if "memory" in controllers.split(","):  # cgroup v1
            root, limit_file, usage_file, cache_key = (
                Path("/sys/fs/cgroup/memory"), "memory.limit_in_bytes",
                "memory.usage_in_bytes", "total_inactive_file")
        elif controllers == "" and Path("/sys/fs/cgroup/cgroup.controllers").exists():  # v2
            root, limit_file, usage_file, cache_key = (
                Path("/sys/fs/cgroup"), "memory.max", "memory.current", "inactive_file")
        else:
            continue
        folder = root / group.lstrip("/")
        while True:
            limit = _read_number(folder / limit_file)
            usage = _read_number(folder / usage_file)
            if limit is not None and usage is not None and limit < 2**60:
                held = max(usage - _inactive_file(folder, cache_key), 0)
                room = limit - held if room is None else min(room, limit - held)
            if folder == root:
                break
            folder = folder.parent
    return room


def available_mib(fallback_mib=None):
    """Memory available to new processes, in MiB. Without /proc/meminfo (not
    Linux) the caller's own reading stands in."""
    readings = []
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemAvailable:"):
                readings.append(int(line.split()[1]) * 1024)
    except OSError:
        if fallback_mib is not None:
            readings.append(fallback_mib * MIB)
    headroom = _cgroup_headroom()
    if headroom is not None:
        readings.append(headroom)
    if not readings:
        raise SystemExit("tests: cannot tell how much memory is available")
    return min(readings) // MIB


def cores():
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def gib(mib):
    return f"{mib / 1024:.1f} GiB"


def runs_at_once():
    """Program runs the tests keep going at once: two per core, since many
    of them wait (for a key, a reader or a state)."""
    return 2 * cores()


def write_resources(path, largest_run_mib, fallback_mib=None):
    """Writes the file of resources CTest shares out among the tests: the
    memory (mem, in MiB) and the program runs at once (runs). Returns them,
    or ends with one line where the largest single run does not fit."""
    memory = available_mib(fallback_mib) - OVERHEAD_MIB
    if memory < largest_run_mib:
        sys.exit(f"tests: {gib(max(memory, 0))} of memory available beside the tests' own "
                 f"{OVERHEAD_MIB} MiB, but one loopbench run needs {gib(largest_run_mib)}")
    runs = runs_at_once()
    resources = {"version": {"major": 1, "minor": 0},
                 "local": [{"mem": [{"id": "0", "slots": memory}],
                            "runs": [{"id": "0", "slots": runs}]}]}
    Path(path).write_text(json.dumps(resources) + "\n")
    return memory, runs


if __name__ == "__main__":
    # machine_share.py RESOURCES_FILE LARGEST_RUN_MIB [FALLBACK_AVAILABLE_MIB]
    resources_path, largest = sys.argv[1], int(sys.argv[2])
    fallback = int(sys.argv[3]) if len(sys.argv) > 3 else None
    print(*write_resources(resources_path, largest, fallback))
