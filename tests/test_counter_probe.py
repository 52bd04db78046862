# ctest: platforms linux, at once vecdemo 1 loopbench 1 small 1
"""The report's counter probe on the real programs: what each timed region
allocated is exact; its page faults lie between one per 2 MiB huge page and
one per 4 KiB page of the memory it touched for the first time. And on a
small program, the allocator's paths the programs do not take."""
import os
import shutil
import tempfile
import unittest
from pathlib import Path

from expected import lines_of
from runner import Run, finish

from vector_report.measure import output, running

# The small program's regions: (what it calls, allocations, frees)
FIXTURE_REGIONS = [
    ("memalign", 1, 0), ("valloc", 1, 0), ("pvalloc", 1, 0),
    ("realloc(p, 0), which frees p", 0, 1), ("a realloc that fails", 0, 0),
    ("posix_memalign, alignment 24", 0, 0), ("posix_memalign, alignment 4", 0, 0),
    ("posix_memalign, alignment 2^62", 0, 0), ("posix_memalign, alignment 64", 1, 0),
]
# What the small program prints: posix_memalign's result and *block, as the
# C library leaves them (EINVAL 22, ENOMEM 12).
FIXTURE_PRINTS = ["posix_memalign 24: 22 unchanged", "posix_memalign 4: 22 unchanged",
                  f"posix_memalign {2**62}: 12 unchanged", "posix_memalign 64: 0 written"]

KIB = 1024
MIB = 1024 * KIB


def counters_of(text):
    """The probe's lines, read as the report reads them, in order."""
    return [running.probe_line(line) for line in text.splitlines()]


def probed(name, out, command=None, events=None):
    environment = {"LD_PRELOAD": os.environ["COUNTER_PROBE"], "PROBE_OUT": str(out)}
    if events:
        environment["PROBE_EVENTS"] = str(events)
    return Run(name, command=command, environment=environment)


class CounterProbe(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def test_allocator_paths_the_programs_do_not_take(self):
        out = self.folder / "fixture.counters"
        result, = finish([probed("probe_fixture", out, [os.environ["PROBE_FIXTURE"]])])
        self.assertEqual(result.returncode, 0, result.stderr)
        regions = counters_of(out.read_text())
        self.assertEqual(len(regions), len(FIXTURE_REGIONS))
        for region, (name, allocations, frees) in zip(regions, FIXTURE_REGIONS):
            with self.subTest(name):
                self.assertEqual((region["allocations"], region["frees"]), (allocations, frees))
        self.assertEqual(lines_of(self, result.stdout), FIXTURE_PRINTS)

    def test_regions_of_both_programs(self):
        outputs = {name: self.folder / f"{name}.counters" for name in ("vecdemo", "loopbench")}
        events = self.folder / "vecdemo.events"
        runs = [probed(name, path, events=events if name == "vecdemo" else None)
                for name, path in outputs.items()]
        printed = {}
        for name, result in zip(outputs, finish(runs)):
            self.assertEqual(result.returncode, 0, result.stderr)
            printed[name] = [ms for _, ms in output.parse_elapsed(result.stdout)]
        vecdemo = counters_of(outputs["vecdemo"].read_text())
        loopbench = counters_of(outputs["loopbench"].read_text())
        self.assertEqual([region["region"] for region in vecdemo], [1, 2, 3])
        self.assertEqual([region["region"] for region in loopbench], list(range(1, 8)))

        # Growth from capacity 1 to 134217728, doubling: 28 blocks, 2^28 - 1
        # integers in all; the blocks it outgrew are freed on the way.
        self.assertEqual((vecdemo[0]["allocations"], vecdemo[0]["allocated_bytes"],
                          vecdemo[0]["frees"]), (28, 4 * (2**28 - 1), 27))
        self.assertEqual([(r["allocations"], r["frees"]) for r in vecdemo[1:]], [(0, 0)] * 2)
        # The same growth, event by event: each block twice the last, each
        # old block freed after the new one is allocated, within the region.
        growth = running.growth_events(events.read_text(), region=1)
        self.assertEqual([(g["from_elements"], g["to_elements"]) for g in growth],
                         [(0, 1)] + [(2**n, 2**(n + 1)) for n in range(27)])
        self.assertIsNone(growth[0]["move_ms"])
        self.assertTrue(all(g["move_ms"] >= 0 and g["faults"] >= 0 for g in growth[1:]))
        self.assertEqual([g["at_ms"] for g in growth], sorted(g["at_ms"] for g in growth))
        self.assertLessEqual(growth[-1]["at_ms"] + growth[-1]["move_ms"], vecdemo[0]["wall_ms"])
        # the last move touches the new block's half that holds the old elements
        self.assertGreaterEqual(growth[-1]["faults"], 2**27 * 4 // (2 * MIB) * 0.9)
        # Only the copy allocates: 100000000 doubles.
        self.assertEqual([(r["allocations"], r["allocated_bytes"]) for r in loopbench],
                         [(0, 0)] * 3 + [(1, 800000000)] + [(0, 0)] * 3)

        fresh = {"vecdemo, after reserve": (vecdemo[1], 400000000),
                 "loopbench, the copy": (loopbench[3], 800000000)}
        for name, (region, touched) in fresh.items():
            with self.subTest(name):
                self.assertGreaterEqual(region["minor_faults"], touched // (2 * MIB) * 0.9)
                self.assertLessEqual(region["minor_faults"], touched // (4 * KIB) * 1.1)
        self.assertLess(vecdemo[2]["minor_faults"], vecdemo[1]["minor_faults"] / 10,
                        "after clear, the storage is already touched")
        # The probe's region is the program's: the same two clock readings, of
        # which the program prints whole milliseconds. One thread cannot use
        # more processor time than passes (the usage is read just outside
        # the clock readings).
        for name, regions in (("vecdemo", vecdemo), ("loopbench", loopbench)):
            self.assertEqual(len(printed[name]), len(regions), f"{name}: one timed line a region")
            for number, (region, ms) in enumerate(zip(regions, printed[name]), start=1):
                with self.subTest(f"{name}, region {number}"):
                    self.assertLess(abs(region["wall_ms"] - ms), 1)
                    self.assertLessEqual(region["cpu_ms"], region["wall_ms"] + 1)


if __name__ == "__main__":
    unittest.main()
