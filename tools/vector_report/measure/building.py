"""Building the configurations and their code layouts: a layout is the
same objects relinked behind a padding of some bytes (cmake/CodeOffset.cmake),
the same instructions at other addresses; the host brackets, built once
apart from them; and --lesson's pair of layouts, read from the binaries."""
import random
import shutil
import subprocess
from pathlib import Path

from . import code
from ..base.progress import progress
from ..record.settings import LessonPair
from ..base.timed_lines import PROGRAMS


ROOT = Path(__file__).resolve().parents[3]  # tools/vector_report/measure/building.py


# The flags of a compile line that make the configuration.
FLAG_PREFIXES = ("-O", "-g", "-D", "-f", "-stdlib", "-m")


def code_offsets(count, seed):
    """The layouts' code offsets in bytes: distinct multiples of 16 below
    4 KiB, drawn from the seed, each residue modulo 64 in turn, so that the
    loops start at different places within a cache line and a page."""
    draw = random.Random(f"code offsets {seed}")
    offsets = []
    while len(offsets) < count:
        offset = 64 * draw.randrange(64) + 16 * (len(offsets) % 4)
        if offset not in offsets:
            offsets.append(offset)
    return offsets


# What the report builds of a preset: the programs and the probe, not the
# tests, which the debug and release presets would build too.
REPORT_TARGETS = ("vecdemo", "loopbench", "counter_probe")


def build(preset, offsets, targets=REPORT_TARGETS):
    """Configures and builds a preset's targets, then relinks its programs
    behind each code offset (the objects are not compiled again) and copies
    each layout's programs aside. Returns the build folder, the flags
    vecdemo's source was compiled with, and {offset: the layout's programs'
    folder}."""
    progress(f"[{preset}] configure and build, {len(offsets)} layouts")
    build_dir = ROOT / "build" / preset
    layouts = {}
    for offset in [*offsets, 0]:  # the build folder's own programs end unpadded
        for command in (["cmake", "--preset", preset, f"-DVECTOR_CODE_OFFSET={offset}"],
                        ["cmake", "--build", "--preset", preset, "--target", *targets]):
            subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        if offset in offsets and offset not in layouts:
            layouts[offset] = build_dir / "layouts" / str(offset)
            layouts[offset].mkdir(parents=True, exist_ok=True)
            for program in PROGRAMS:
                shutil.copy2(build_dir / "bin" / program, layouts[offset] / program)
    commands = subprocess.run(["ninja", "-C", str(build_dir), "-t", "commands", "vecdemo"],
                              check=True, capture_output=True, text=True).stdout
    compile_line = next(line for line in commands.splitlines() if "vecdemo/main.cpp" in line)
    flags = [word for word in compile_line.split()[1:] if word.startswith(FLAG_PREFIXES)]
    return build_dir, " ".join(flags), layouts


def commit():
    """The commit the sources are at, "+" after it where they hold changes
    not committed; None outside a git checkout."""
    found = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT,
                           capture_output=True, text=True)
    if found.returncode:
        return None
    changed = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                             cwd=ROOT, capture_output=True, text=True).stdout.strip()
    return found.stdout.strip() + ("+" if changed else "")


def build_brackets():
    """Builds the host brackets once, apart from the configurations, so
    that every configuration's lines are bracketed by the same kernel.
    Returns the library's path."""
    progress("[brackets] configure and build tools/host")
    build_dir = ROOT / "build" / "host"
    for command in (["cmake", "-S", str(ROOT / "tools" / "host"), "-B", str(build_dir),
                     "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                    ["cmake", "--build", str(build_dir)]):
        subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return build_dir / "libhost_brackets.so"


def placement_pair(layouts):
    """Of the featured build's layouts, two for the lesson: the first loop line (in
    output order) whose per-element loop crosses a 64-byte boundary in one
    layout and not in another, read from the binaries, with one layout of
    each kind (settings.LessonPair; program None where no line does)."""
    loops = {offset: code.placement(folder / "loopbench")["loops"]
             for offset, folder in layouts.items()}
    places = len(next(iter(loops.values())))
    for place in range(places):
        crossing = [o for o, found in loops.items() if found[place] and found[place]["crosses_64"]]
        within = [o for o, found in loops.items()
                  if found[place] and not found[place]["crosses_64"]]
        if crossing and within:
            return LessonPair(program="loopbench", place=place, crossing=crossing[0],
                              within=within[0], layouts_read=len(layouts))
    return LessonPair(layouts_read=len(layouts))
