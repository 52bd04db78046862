"""What the machine is, and whether it was quiet enough for the question."""
import os
import re
import subprocess
from pathlib import Path

from .measuring import ROOT

# An interval wider than this share of its median cannot tell apart
# differences of about half that size.
WIDE_INTERVAL = 0.2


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


def warnings(before, loads):
    """Sentences on what made the measurements less sure, as pyperf and
    nanobench warn: a loaded machine (before, between and after the rounds),
    a clock policy that varies the clock speed."""
    found = []
    readings = ([("before the runs", before["load_average"])]
                + [(f"after round {load['round']}", load["load_average"]) for load in loads])
    busy = sum(1 for _, load in readings if load > before["cores"] / 2)
    found.append("The load average (1 minute) " + ", ".join(
        f"{moment}: {load:.1f}" for moment, load in readings) + "." + (
        f" {busy} of these {len(readings)} readings are above half the cores "
        f"({before['cores']}): other work shared the machine." if busy else ""))
    governor = before["governor"]
    if governor is None:
        found.append("The CPU frequency governor cannot be read here (a virtual machine): "
                     "the clock speed may have changed between runs.")
    elif governor != "performance":
        found.append(f"The CPU frequency governor is {governor!r}, not 'performance': "
                     "the clock speed may have changed between runs.")
    return found


def wide_intervals(lines):
    """(width as a share of the median, program, line, configuration) of every
    interval too wide for differences under about half that width, widest
    first."""
    wide = []
    for line in lines:
        for name, result in line["results"].items():
            if result["ci95"] and result["median"] > 0:
                width = (result["ci95"][1] - result["ci95"][0]) / result["median"]
                if width > WIDE_INTERVAL:
                    wide.append((width, line["program"], line["name"], name))
    return sorted(wide, reverse=True)
