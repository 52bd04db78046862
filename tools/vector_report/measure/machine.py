"""What the machine is: its description, its processor, and its state
(load, clock policy, huge pages) before and between the rounds."""
import importlib.util
import json
import os
import re
import subprocess
from pathlib import Path

from .building import ROOT


def description():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), "unknown processor")
    memory = next(int(line.split()[1]) for line in open("/proc/meminfo")
                  if line.startswith("MemTotal")) / 2**20
    compilers = []
    for preset in ("debug", "libcxx"):
        cache = ROOT / "build" / preset / "CMakeCache.txt"
        if cache.exists():
            compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache.read_text(), re.M)[1]
            version = subprocess.run([compiler, "--version"], capture_output=True, text=True)
            compilers.append(version.stdout.splitlines()[0])
    return (f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, {os.uname().sysname} "
            f"{os.uname().release}; {'; '.join(dict.fromkeys(compilers))}")


def cpu():
    """Which processor: /proc/cpuinfo's identity of the first CPU and the
    kernel's cache sizes. "model name" alone says too little in a VM, and
    the generations behind one name run loops differently."""
    info = {}
    for line in open("/proc/cpuinfo"):
        if not line.strip():
            break  # the first processor's block
        key, _, value = line.partition(":")
        info[key.strip()] = value.strip()

    def number(key):
        return int(info[key]) if info.get(key, "").isdigit() else None

    caches = {}
    for index in sorted(Path("/sys/devices/system/cpu/cpu0/cache").glob("index*")):
        kind = (index / "type").read_text().strip()
        name = f"L{(index / 'level').read_text().strip()}" + {"Data": "d", "Instruction": "i"}.get(
            kind, "")
        caches[name] = (index / "size").read_text().strip()
    return {"vendor": info.get("vendor_id", "unknown"), "family": number("cpu family"),
            "model": number("model"), "stepping": number("stepping"),
            "microcode": info.get("microcode"), "caches": caches}


def state():
    """What can be read of the machine's load and clock policy now."""
    governor = Path("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor")
    huge_pages = Path("/sys/kernel/mm/transparent_hugepage/enabled")
    return {
        "load_average": os.getloadavg()[0],
        "cores": os.cpu_count(),
        "governor": governor.read_text().strip() if governor.exists() else None,
        # "always [madvise] never": the setting in force is in brackets
        "transparent_huge_pages": (huge_pages.read_text().split("[")[1].split("]")[0]
                                   if huge_pages.exists() else None),
    }


def peak_mib(program):
    """One run's peak memory in MiB, as the tests measured it (plain builds)."""
    return json.loads((ROOT / "tests" / "peak_mib.json").read_text())["plain"][program]


def available_mib():
    """The memory available to new processes, in MiB, read as the tests
    read it (tests/machine_share.py: MemAvailable and every memory cgroup
    above this process)."""
    location = importlib.util.spec_from_file_location("machine_share",
                                                      ROOT / "tests" / "machine_share.py")
    share = importlib.util.module_from_spec(location)
    location.loader.exec_module(share)
    return share.available_mib()
