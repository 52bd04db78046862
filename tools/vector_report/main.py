"""Builds every configuration of the ladder, runs both programs in
interleaved rounds, and writes report.md, the charts and measurements.json
into the report folder; or writes them again from a measurements.json
(--from), building and running nothing; or, with --lesson, measures the
lesson on the reader's own machine within five minutes and writes it beside
the committed figures."""
import argparse
import datetime
import json
import os
import secrets
import sys
import tempfile
import time
from dataclasses import replace
from pathlib import Path

from .base.configurations import (EVERY_LAYOUT, FEATURED, GROWTH, LADDER, LAYOUTS,
                                  LAYOUTS_ONE_A_ROUND, NAMES, QUICK, QUICK_LAYOUTS,
                                  steps_within)
from .base.policy import POLICY
from .base.progress import progress
from .base.timed_lines import PROGRAMS
from .record.record import Record, from_json
from .record.settings import LessonPair
from .measure import benchmarks, code, machine
from .measure.building import ROOT, build, build_brackets, code_offsets, commit, placement_pair
from .measure.measuring import measure
from .measure.running import count
from .analysis import analysis
from .pages import charts, document, lesson
from .pages.cells import pair_words
from .pages.measurements import to_json

RULES = POLICY.measuring
# --lesson: everything within LESSON_MINUTES, builds included, of which the
# writing after the rounds keeps LESSON_AFTER_S; as many rounds as fit, up
# to LESSON_ROUNDS. Its pair of layouts is read from
# LESSON_CANDIDATES release layouts, one at each offset modulo 64.
LESSON_MINUTES = 5
LESSON_AFTER_S = 45
LESSON_ROUNDS = 15
LESSON_CANDIDATES = 4
COMMITTED = ROOT / "docs" / "report" / "measurements.json"


def arguments():
    parser = argparse.ArgumentParser(
        prog="tools/report.py",
        description="Measures both programs in every configuration of the ladder and "
                    "writes the report. Needs gnuplot, libbenchmark-dev, Capstone and "
                    "pyelftools for the system's python3 (Debian: gnuplot-nox "
                    "libbenchmark-dev python3-capstone python3-pyelftools).")
    parser.add_argument("--runs", type=int,
                        help="counted rounds, each running every build (default: as many as "
                             f"the plan fixed after the warm-up gives within --minutes, at most "
                             f"{RULES.most_rounds}; with --quick 1; at least 3 give an interval)")
    parser.add_argument("--configs", help="a comma-separated subset of: " + ",".join(NAMES))
    parser.add_argument("--quick", action="store_true",
                        help=f"one round of {' and '.join(QUICK)} in {QUICK_LAYOUTS} layouts, "
                             "for CI")
    parser.add_argument("--lesson", action="store_true",
                        help=f"the lesson on this machine within {LESSON_MINUTES} minutes: "
                             f"{', '.join(QUICK)} in two layouts read from the release build "
                             "(its loop crossing a 64-byte line in one, not in the other), "
                             "beside the committed figures; writes build/lesson")
    parser.add_argument("--seed", type=int, default=secrets.randbelow(2**32),
                        help="the seed of the code layouts, the runs' order and their "
                             "environments (default: drawn afresh; the report prints it)")
    parser.add_argument("--minutes", type=float,
                        help=f"end the run, its pages written, by this many minutes after the "
                             f"start: the rounds end {RULES.writing_s:g} s before, and those that "
                             f"would not fit give way (default {RULES.default_minutes:g}; none "
                             "with --quick)")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "report",
                        help="the report folder (default build/report)")
    parser.add_argument("--from", dest="source", type=Path, metavar="FILE",
                        help="render the report again from this measurements.json, building "
                             "and running nothing")
    parser.add_argument("--against", type=Path, metavar="FILE", nargs="+", default=[],
                        help="set the verdicts and ratios of these earlier measurements.json "
                             "files beside the new ones in report.md")
    parser.add_argument("--readme", type=Path, metavar="README",
                        help="with --from: rewrite the README's generated block and "
                             "docs/lesson.md beside it from the record, and write nothing "
                             "else")
    parsed = parser.parse_args()
    if parsed.lesson and (parsed.quick or parsed.source or parsed.configs):
        parser.error("--lesson measures its own configurations, on its own")
    if parsed.readme and not parsed.source:
        parser.error("--readme renders a record: give it with --from")
    if parsed.runs is not None and parsed.runs < 1:
        refuse(f"--runs {parsed.runs}: the counted rounds are at least 1 (6 give an interval)")
    if parsed.minutes is not None and not parsed.minutes > 0:
        refuse(f"--minutes {parsed.minutes:g}: the run needs more than 0 minutes")
    if parsed.configs is not None:
        chosen = parsed.configs.split(",")
        unknown = set(chosen) - set(NAMES)
        if unknown:
            refuse(f"--configs {parsed.configs}: no such configuration: "
                   f"{', '.join(sorted(unknown))} (the configurations: {', '.join(NAMES)})")
        parsed.configs = [name for name in NAMES if name in chosen]  # in the ladder's order
    else:
        parsed.configs = QUICK if parsed.quick or parsed.lesson else NAMES
    if parsed.lesson:
        parsed.runs = parsed.runs or LESSON_ROUNDS
        parsed.minutes = parsed.minutes or LESSON_MINUTES
        if parsed.out == ROOT / "build" / "report":
            parsed.out = ROOT / "build" / "lesson"
    # a full run follows a plan, its rounds at most the policy's most
    parsed.planned = parsed.runs is None and not parsed.quick and not parsed.lesson
    parsed.runs = parsed.runs or (1 if parsed.quick else RULES.most_rounds)
    if parsed.minutes is None and not parsed.quick:
        parsed.minutes = RULES.default_minutes
    parsed.earlier = [read_record(path, "--against") for path in parsed.against]
    parsed.record = parsed.source and read_record(parsed.source, "--from")
    return parsed


def refuse(why):
    """One line on standard error that names the option or file and what is
    wrong with it, and status 2: before anything is built or written."""
    print(f"tools/report.py: {why}", file=sys.stderr, flush=True)
    raise SystemExit(2)


def read_record(path, option):
    """The record a file holds, or refuse() naming the file."""
    try:
        return from_json(path.read_text())
    except OSError as error:
        refuse(f"{option} {path}: {error.strerror}")
    except UnicodeDecodeError:
        refuse(f"{option} {path}: not text, so not a measurements.json")
    except json.JSONDecodeError as error:
        refuse(f"{option} {path}: not JSON ({error.msg} at line {error.lineno}): cut short, "
               "or not a measurements.json")
    except ValueError as error:  # a version this report does not read, or no record
        refuse(f"{option} {path}: {error}")
    except (KeyError, TypeError) as error:  # a record without its fields
        refuse(f"{option} {path}: not a measurements.json this report reads: its record "
               f"lacks {error}" if isinstance(error, KeyError) else
               f"{option} {path}: not a measurements.json this report reads ({error})")


def layouts_of(binaries):
    """Reads where each layout's code sits and checks that the layouts are
    the same code. Returns per configuration its offsets and main's length
    in instructions, and code_placement[configuration][program][offset]:
    {main_address, loops}."""
    summary, placements = {}, {}
    for name, layouts in binaries.items():
        summary[name] = {"code_offsets": list(layouts), "main_instructions": {}}
        placements[name] = {}
        for program in PROGRAMS:
            progress(f"[layouts] {name} {program}")
            mains, placements[name][program] = set(), {}
            for offset, folder in layouts.items():
                found = code.placement(folder / program)
                mains.add(tuple(found.pop("main")))
                placements[name][program][str(offset)] = found
            if len(mains) != 1:
                raise RuntimeError(f"{name} {program}: main differs between the layouts "
                                   "beyond its addresses")
            summary[name]["main_instructions"][program] = len(mains.pop())
    return summary, placements


def measured(options, readers=True):
    """Builds, reads the binaries (where readers: Capstone and pyelftools are
    at hand), counts and cross-checks, then runs the rounds until the
    deadline leaves time to write the pages: the record of one run."""
    started = time.monotonic()
    measured_at = commit()  # before the builds: the sources they compile
    offsets = code_offsets(LESSON_CANDIDATES if options.lesson else
                           QUICK_LAYOUTS if options.quick else LAYOUTS_ONE_A_ROUND, options.seed)
    chosen = [c for c in LADDER if c.name in options.configs]
    if options.lesson:  # the featured build first: its binaries choose the others' layouts
        chosen.sort(key=lambda c: c.name != FEATURED)
    configurations, build_dirs, binaries, pair = {}, {}, {}, None
    for configuration in chosen:
        name = configuration.name
        # the builds that run every layout a round take the first LAYOUTS
        own = (offsets[:LAYOUTS] if name in EVERY_LAYOUT and not options.lesson
               else offsets)
        build_dirs[name], flags, binaries[name] = build(name, own)
        configurations[name] = {"name": name, "what": configuration.what, "flags": flags}
        if options.lesson and name == FEATURED:
            pair = placement_pair(binaries[name]) if readers else LessonPair()
            offsets = [pair.crossing, pair.within] if pair.program else offsets[:2]
            binaries[name] = {offset: binaries[name][offset] for offset in offsets}
            progress(f"[lesson] {pair_words(pair)}")
    configurations = [configurations[c.name] for c in LADDER if c.name in configurations]
    bench = (build("bench", [], ("vector_bench",))[0] / "bin" / "vector_bench"
             if FEATURED in binaries and not options.lesson else None)
    if readers:
        layouts, code_placement = layouts_of(binaries)
        # The code views come from the first layout's binaries, which ran;
        # every layout holds the same instructions (checked above).
        views = {name: {program: code.regions(next(iter(folders.values())) / program)
                        for program in PROGRAMS} for name, folders in binaries.items()}
    else:  # what cannot be read is not recorded: no placement, no code views
        layouts = {name: {"code_offsets": list(folders), "main_instructions": {}}
                   for name, folders in binaries.items()}
        code_placement, views = {}, {}

    brackets = build_brackets()
    if not brackets.exists():
        raise SystemExit(f"tools/report.py: the host brackets {brackets} are missing; "
                         "no figure is measured without them")
    # Separate runs: counting disturbs no timing. Before the rounds, so that
    # the rounds are the last and the deadline leaves only the writing.
    counters, growth = count(build_dirs, binaries, GROWTH)
    repetitions = RULES.cross_check_repetitions if options.planned else max(options.runs, 3)
    medians = benchmarks.run(bench, repetitions) if bench else None
    before = machine.state()
    progress(f"[order] seed {options.seed}")
    main_addresses = {(name, offset, program): None for name, folders in binaries.items()
                      for offset in folders for program in PROGRAMS}
    main_addresses.update({(name, int(offset), program): found["main_address"]
                           for name, programs in code_placement.items()
                           for program, offsets_of in programs.items()
                           for offset, found in offsets_of.items()})
    runs, labels, floor_runs, loads, settings = measure(
        binaries, main_addresses, options.runs, options.seed, bench, brackets, since=started,
        deadline=options.minutes and 60 * options.minutes - (
            LESSON_AFTER_S if options.lesson else RULES.writing_s),
        calibrator=brackets.with_name("host_calibrate"),
        steps=steps_within([configuration["name"] for configuration in configurations])
        if options.planned else None)
    rounds = max((run["round"] for run in runs), default=0)
    after = machine.state()
    return Record(
        date=datetime.date.today().isoformat(),
        machine={"description": machine.description(), "cpu": machine.cpu()},
        machine_state={"before": before, "after": after, "rounds": loads},
        rounds=rounds, seed=options.seed, duration_s=round(time.monotonic() - started),
        configurations=configurations, layouts=layouts, code_placement=code_placement,
        labels=labels, runs=runs, counters=counters, code=views, benchmarks=medians,
        benchmark_code=benchmarks.views(bench, views.get(FEATURED)) if bench else None,
        floor_runs=floor_runs, growth=growth,
        settings=replace(settings, lesson_pair=pair), commit=measured_at)


def write_file(path, text):
    """The file whole or not at all: an interrupted run leaves the last one."""
    with tempfile.NamedTemporaryFile("w", dir=path.parent, prefix=f".{path.name}.",
                                     delete=False) as out:
        try:
            out.write(text)
        except BaseException:
            os.unlink(out.name)
            raise
    os.replace(out.name, path)
    WRITTEN.append(path)


WRITTEN = []  # the files this run has written, for what an interruption says


def write(record, folder, earlier=(), names=()):
    """report.md and the pages beside it (layouts.md, host.md, against.md),
    measurements.json and the charts, from the record alone (and earlier
    records, whose verdicts against.md sets beside these; names: the files
    they came from)."""
    folder.mkdir(parents=True, exist_ok=True)
    # The record first, alone: what a run measured is never lost to a fault
    # of the analysis or of a writer (--from renders it again).
    write_file(folder / "measurements.json", to_json(record, None))
    derived = analysis.derive(record, earlier, names)
    write_file(folder / "measurements.json", to_json(record, derived))
    drawn = charts.draw_all(derived, folder)
    for name, text in document.pages(derived, drawn).items():
        write_file(folder / name, text)
    progress(f"report written to {folder}")


def write_lesson(record, folder):
    """lesson.json (the record and what was derived), the growth chart and
    lesson.md, the reader's figures beside the committed run's; lesson.md
    is also the summary printed at the end."""
    folder.mkdir(parents=True, exist_ok=True)
    write_file(folder / "lesson.json", to_json(record, None))
    ours = from_json(COMMITTED.read_text())
    derived = analysis.derive(record, [ours])  # the committed run beside it
    write_file(folder / "lesson.json", to_json(record, derived))
    committed = analysis.derive(ours)
    drawn = charts.growth(derived.growth, folder)
    for chart in drawn:
        (folder / chart).with_suffix(".dat").unlink(missing_ok=True)
    text = lesson.reader(derived, committed, drawn)
    write_file(folder / "lesson.md", text)
    print(text)
    progress(f"lesson written to {folder}")


def fits_in_memory():
    """Ends with one line where this machine has less memory available than
    one loopbench run needs."""
    needs = machine.peak_mib("loopbench")
    available = machine.available_mib()
    if available < needs:
        raise SystemExit(f"tools/report.py: {available / 1024:.1f} GiB of memory available, but "
                         f"one loopbench run needs {needs / 1024:.1f} GiB")


def main(missing=()):
    """The report, or one line and status 130 where Ctrl-C stops it."""
    try:
        run(missing)
    except KeyboardInterrupt:
        doing = f" while {progress.last.strip('[').replace(']', ':', 1)}" if progress.last else ""
        kept = (f"only {', '.join(str(path) for path in WRITTEN)} written, whole"
                if WRITTEN else "nothing was written")
        print(f"\ntools/report.py: interrupted{doing}; {kept}", file=sys.stderr, flush=True)
        raise SystemExit(130) from None


def run(missing):
    options = arguments()
    if options.readme:
        derived = analysis.derive(options.record)
        text = lesson.rewrite(options.readme.read_text(), derived)
        write_file(options.readme, text)
        write_file(options.readme.resolve().parent / "docs" / "lesson.md",
                   lesson.handout(derived))
        return
    earlier, names = options.earlier, [path.as_posix() for path in options.against]
    if options.source:
        write(options.record, options.out, earlier, names)
        return
    install = "Debian: sudo apt-get install python3-capstone python3-pyelftools"
    if missing and not options.lesson:
        raise SystemExit(f"tools/report.py: reading the binaries needs {', '.join(missing)} "
                         f"({install})")
    fits_in_memory()
    if options.lesson:
        if missing:
            progress(f"[lesson] without {', '.join(missing)}: no layouts read from the "
                     f"binaries, no code view; it times and compares all the same ({install})")
        write_lesson(measured(options, readers=not missing), options.out)
    else:
        write(measured(options), options.out, earlier, names)
