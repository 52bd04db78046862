# ctest: platforms linux, at once vecdemo 0 loopbench 0 small 1, report python
"""Which timed lines the host left alone (tools/vector_report/record/judging.py, host.py and
tools/host): the verdict on bracketed lines worked by hand, the figures
from the clean attempts only, the record's versions; and the measuring
loop on a stand-in program with a disturbance injected, once where the
guest sees it (a busy process on the attempt's core) and once where only
the brackets do (their kernel slowed), with the faults it must survive."""
import contextlib
import dataclasses
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock
from statistics import median

from vector_report.analysis import analysis, host, lines, readings
from vector_report.record import judging, record
from vector_report.pages import document, lesson, measurements
from vector_report.measure import measuring, running
from vector_report.analysis.host import LeftOut
from vector_report.base.policy import POLICY
from vector_report.record.settings import Settings

HOST = POLICY.analysis.host
# The host's rules before those of 2026-12-25: the fixed baseline, and the
# small array judged by the chain alone.
HOST_BEFORE = dataclasses.replace(HOST, memory_judges_small_array=False, baseline_window_s=None)
FAST = 400_000  # ns: the kernel at the host's full speed, in these cases


STREAM = 3_000_000  # ns: the stream kernel at full speed


def bracket(start=(FAST,) * 3, end=(FAST,) * 3, run_delay_ns=0, stream=None):
    found = {"start_kernel_ns": start, "end_kernel_ns": end, "run_delay_ns": run_delay_ns,
             "involuntary_switches": 0, "start_cpu": 3, "end_cpu": 3}
    if stream is not None:  # (start, end) of the stream kernel
        found.update(start_stream_ns=(stream[0],) * 3, end_stream_ns=(stream[1],) * 3)
    return found


def attempt(ms, brackets, round_number=1, offset=0, failed=None, program="loopbench"):
    return {"round": round_number, "position": 1, "repeat": 0, "configuration": "release",
            "program": program, "layout": {"code_offset": offset, "environment_bytes": 0,
                                           "main_address": 4096, "stack_start": None},
            "aslr": False, "started_s": 0.0, "core": 3, "unpinned": None, "seconds": 1.0,
            "ms": ms, "brackets": brackets, "failed": failed}


class Verdicts(unittest.TestCase):
    SLOW = int(FAST * 1.66)
    CASES = [
        # (what, the line's ms, its bracket, clean?, the reason starts with)
        ("full speed, no wait", 50.0, bracket(), True, None),
        ("the start at ×1.66", 50.0, bracket(start=(SLOW,) * 3), False, "brackets ×1.66"),
        ("the end at ×1.66", 50.0, bracket(end=(SLOW,) * 3), False, "brackets ×1.00 and ×1.66"),
        ("one preempted repeat of three", 50.0, bracket(start=(FAST, 3 * FAST, FAST)), True, None),
        ("waited 2% of the line", 50.0, bracket(run_delay_ns=1_000_000), False, "waited 1.00 ms"),
        ("waited under 1% of the line", 500.0, bracket(run_delay_ns=4_000_000), True, None),
        ("waited under the floor", 1.0, bracket(run_delay_ns=90_000), True, None),
    ]

    def test_each_line_judged_by_its_brackets_and_its_wait(self):
        reference = judging.Reference(FAST, 1.05, None, None, False)
        for what, ms, found, clean, reason in self.CASES:
            with self.subTest(what):
                verdict = judging.judge(attempt([ms], [found]), 1, reference, HOST)
                self.assertEqual(verdict.clean, (clean,))
                if reason:
                    self.assertTrue(verdict.reason[0].startswith(reason), verdict.reason)
                else:
                    self.assertIsNone(verdict.reason[0])

    def test_work_on_the_other_cores_disturbs_the_whole_attempt(self):
        reference = judging.Reference(FAST, 1.05, None, None, False)
        slow = bracket(start=(self.SLOW,) * 3)
        for beside, clean in ((None, [True, False]), (0.4, [True, False]),
                              (0.6, [False, False])):
            with self.subTest(beside=beside):
                found = dict(attempt([50.0, 60.0], [bracket(), slow]), others_busy=beside)
                verdict = judging.judge(found, 2, reference, HOST)
                self.assertEqual(verdict.clean, tuple(clean))
                # a line's own reason comes first
                self.assertTrue(verdict.reason[1].startswith("brackets ×1.66"))
        self.assertIn("0.6 cores' work", verdict.reason[0])

    def test_failed_unprinted_and_unbracketed_lines(self):
        reference = judging.Reference(FAST, 1.05, None, None, False)
        cases = [  # (the attempt, clean per line, the first reason)
            (attempt([50.0, 60.0], [bracket()] * 2, failed="killed by signal 9"),
             [False, False], "the attempt failed: killed by signal 9"),
            (attempt([50.0], [bracket()]), [True, False], None),
            (attempt([50.0, 60.0], None), [None, None], "not bracketed"),
        ]
        for found, clean, reason in cases:
            with self.subTest(clean=clean):
                verdict = judging.judge(found, 2, reference, HOST)
                self.assertEqual(verdict.clean, tuple(clean))
                self.assertEqual(verdict.reason[0], reason)
        self.assertEqual(judging.judge(cases[1][0], 2, reference, HOST).reason[1], "not printed")

    def test_the_tolerance_is_the_fast_state_spread_within_its_bounds(self):
        cases = [  # (the brackets' times as ratios of the fastest, the tolerance)
            ([1.0, 1.01, 1.02], HOST.least_tolerance),
            ([1.0] + [1.08] * 99 + [2.0] * 50, 1.08),  # the slow state leaves it alone
            ([1.0] + [1.2] * 200, 1.2),
            ([1.0, 1.25, 1.27, 1.28], 1.28),  # the cut bounds it
        ]
        for ratios, tolerance in cases:
            with self.subTest(ratios=ratios[:4]):
                times = [round(FAST * r) for r in ratios]
                attempts = [attempt([50.0], [bracket(start=(t,) * 3, end=(FAST,) * 3)])
                            for t in times]
                reference = judging.speed(attempts, None, HOST)
                self.assertEqual(reference.chain_ns, FAST)
                self.assertAlmostEqual(reference.chain_tolerance, tolerance, places=3)
                self.assertFalse(reference.calibrated)
        # A calibration before the first round sets the tolerance from its
        # own spread, however slow the record's brackets ran.
        slowed = [attempt([50.0], [bracket(start=(round(FAST * 1.2),) * 3)])] * 200 + [
            attempt([50.0], [bracket()])]
        samples = [{"chain_ns": (round(FAST * r),) * 3, "stream_ns": (STREAM,) * 3}
                   for r in (1.0, 1.02, 1.03)]
        reference = judging.speed(slowed, samples, HOST)
        self.assertEqual((reference.chain_ns, reference.calibrated), (FAST, True))
        self.assertAlmostEqual(reference.chain_tolerance, HOST.least_tolerance)
        # Its fastest sample is the baseline, the speed the host gave the idle
        # core, though a rare bracket ran faster; a calibration made in one of
        # the host's slow states gives way to the record's fastest.
        for state, baseline in ((1.1, round(FAST * 1.1)), (1.66, FAST)):
            with self.subTest(calibration_at=state):
                samples = [{"chain_ns": (round(FAST * state),) * 3, "stream_ns": (STREAM,) * 3}]
                reference = judging.speed(slowed, samples, HOST)
                self.assertEqual(reference.chain_ns, baseline)
                self.assertEqual(reference.baseline_calibrated, state < HOST.fast_state_cut)
        judged = judging.judge(attempt([50.0], [bracket(start=(round(FAST * 1.12),) * 3)]), 1,
                            judging.speed(slowed, [{"chain_ns": (round(FAST * 1.1),) * 3,
                                                 "stream_ns": (STREAM,) * 3}], HOST), HOST)
        self.assertEqual(judged.clean, (True,))  # within ×1.05 of the calibration's ×1.1
        # A calibration with a slow tail (2026-12-25: its memory kernel's 95th
        # percentile ×1.29 of its fastest, ×1.12 of its median). Where the
        # brackets are judged against the median of their part of the run,
        # the tolerance is the spread above the median: over the fastest it
        # would let a bracket ×1.29 past the hour's median pass.
        tail = [{"chain_ns": (round(FAST * r),) * 3, "stream_ns": (STREAM,) * 3}
                for r in [1.0] * 5 + [1.15] * 85 + [1.29] * 10]
        for rules, tolerance in ((HOST_BEFORE, 1.29), (HOST, 1.29 / 1.15)):
            with self.subTest(anchored=rules.baseline_window_s):
                found = judging.speed(slowed, tail, rules)
                self.assertAlmostEqual(found.chain_tolerance, tolerance, places=2)

    def test_the_lines_over_the_large_array_are_judged_by_the_stream_kernel_too(self):
        # A neighbour streaming memory slows the stream kernel, not the chain:
        # the lines over the large array are set aside, the cache-resident
        # small loops (places 5 and 6) are not; a record without the stream
        # kernel is judged by the chain alone.
        slow, fast = (round(STREAM * 1.3), STREAM), (STREAM, STREAM)
        reference = judging.Reference(FAST, 1.05, STREAM, 1.05, True)
        found = attempt([50.0] * 7, [bracket(stream=slow)] * 7)
        verdict = judging.judge(found, 7, reference, HOST_BEFORE)
        self.assertEqual(verdict.clean, (False,) * 5 + (True, True))
        self.assertTrue(verdict.reason[0].startswith("the memory kernel ×1.30"), verdict.reason)
        self.assertEqual(judging.judge(attempt([50.0] * 7, [bracket(stream=fast)] * 7), 7,
                                    reference, HOST).clean, (True,) * 7)
        chain_only = judging.Reference(FAST, 1.05, None, None, False)
        self.assertEqual(judging.judge(found, 7, chain_only, HOST).clean, (True,) * 7)
        # Under the rule that the memory kernel judges the small array too,
        # its lines are set aside with the rest.
        self.assertEqual(judging.judge(found, 7, reference, HOST).clean, (False,) * 7)
        self.assertIsNone(judging.speed([attempt([50.0], [bracket()])], None, HOST).stream_ns)


class FollowingBaseline(unittest.TestCase):
    """Under the rule that judges each kernel against the host's speed of the
    same part of the run (the median of the brackets within a minute either
    side, at most the fast state's cut above the fixed baseline): a slow
    hour is the hour, while a spike or a burst within it, a neighbour
    copying memory for minutes and any state past the cut are set apart."""

    def run_of(self, ratios, stream=None, spacing=10.0):
        """One attempt every spacing seconds, its one line's chain at a ratio
        of FAST, and its memory kernel at a ratio of STREAM where given."""
        found = []
        for n, ratio in enumerate(ratios):
            memory = stream and (round(STREAM * stream[n]),) * 2
            one = attempt([50.0], [bracket(start=(round(FAST * ratio),) * 3,
                                           end=(round(FAST * ratio),) * 3, stream=memory)])
            one["started_s"] = n * spacing
            found.append(one)
        return found

    def clean(self, attempts, rules):
        reference = judging.Reference(FAST, 1.05, STREAM, 1.09, False)
        return [judging.judge(one, 1, local, rules).clean[0]
                for one, local in zip(attempts, judging.following(attempts, reference, rules))]

    def test_a_slow_hour_a_spike_within_it_and_the_cap(self):
        # 10 s apart, a window of 60 s either side: 13 attempts around each.
        cases = {  # the chain's ratios, the memory kernel's, clean under the rule
            "full speed, one spike": ([1.0] * 10 + [1.66] + [1.0] * 10, None,
                                      [True] * 10 + [False] + [True] * 10),
            "an hour at ×1.2": ([1.0] * 3 + [1.2] * 30 + [1.0] * 3, None, [True] * 36),
            "a spike of ×2 within it": ([1.2] * 15 + [2.0] + [1.2] * 15, None,
                                        [True] * 15 + [False] + [True] * 15),
            "an hour at ×1.5, beyond the cut": ([1.5] * 30, None, [False] * 30),
            "the memory at ×1.2 for an hour": ([1.0] * 30, [1.2] * 30, [True] * 30),
            "a copier for minutes, the memory at ×1.5": (
                [1.0] * 30, [1.0] * 5 + [1.5] * 20 + [1.0] * 5,
                [True] * 5 + [False] * 20 + [True] * 5),
        }
        for name, (chain, stream, following) in cases.items():
            with self.subTest(name):
                attempts = self.run_of(chain, stream)
                self.assertEqual(self.clean(attempts, HOST_BEFORE),  # the fixed baseline
                                 [c <= 1.05 and (stream is None or s <= 1.09)
                                  for c, s in zip(chain, stream or chain)])
                self.assertEqual(self.clean(attempts, HOST), following)

    def test_attempts_without_a_start_are_judged_against_the_whole_run(self):
        # The checks of the brackets (tools/check_*.py) and records made before
        # attempts carried their start: an hour at ×1.2 is still the hour, and
        # a spike in it still set apart, by the same reference and tolerance.
        attempts = self.run_of([1.2] * 15 + [2.0] + [1.2] * 15)
        for one in attempts:
            one["started_s"] = None
        self.assertEqual(self.clean(attempts, HOST), [True] * 15 + [False] + [True] * 15)

    def spliced(self, hour, name, at_s):
        """The attempts of a quick run beside a neighbour, started at_s into the
        slow hour's cut, their chain brackets scaled to the hour's (another
        processor ran them)."""
        found = json.loads((FIXTURE / name).read_text())["record"]["runs"]
        level = median(t for a in hour for b in a["brackets"] or () for t in b["start_kernel_ns"])
        theirs = median(t for a in found for b in a["brackets"] or () for t in b["start_kernel_ns"])
        first = min(a["started_s"] for a in found)
        for one in found:
            one["started_s"] += at_s - first
            for b in one["brackets"] or ():
                for end in ("start_kernel_ns", "end_kernel_ns"):
                    b[end] = [round(t * level / theirs) for t in b[end]]
        return found

    def test_a_slow_hour_keeps_its_lines_and_a_neighbour_within_it_is_set_apart(self):
        # Cut from the run of 2027-01-02: the calibration caught a fast moment
        # (the chain at 0.278 ms) and these four minutes ran about ×1.1 of it.
        # Into them: the quick runs beside bursts of busy processes on every
        # core and beside a process copying 64 MiB buffers (2026-12-24), and
        # the cut with its memory brackets ×1.5 for two minutes, a copier the
        # guest does not see.
        cut = json.loads((FIXTURE / "slow-hour.json").read_text())
        hour, labels = cut["runs"], cut["labels"]
        settings = Settings(calibration=cut["calibration"])
        ours_ids = {id(a) for a in hour}
        start = min(a["started_s"] for a in hour)
        copier = json.loads(json.dumps(hour))
        for one in copier:
            if start + 60 <= one["started_s"] < start + 180:
                one["spliced"] = True
                for b in one["brackets"] or ():
                    for end in ("start_stream_ns", "end_stream_ns"):
                        b[end] = [round(t * 1.5) for t in b[end]]
        cases = {  # the attempts; the share the rule keeps of the hour's, of the others'
            "a slow hour with a fast first moment": (hour, 0.6, None),
            "bursts on every core inside it": (
                hour + self.spliced(hour, "quick-contended.json", start + 60), 0.6, 0.35),
            "a copier on the guest's other cores for minutes": (
                hour + self.spliced(hour, "quick-memcopy.json", start + 60), 0.6, 0.1),
        }
        for name, (attempts, least, most) in cases.items():
            with self.subTest(name):
                verdicts, _ = host.classify(attempts, labels, settings, HOST)
                fixed, _ = host.classify(attempts, labels, settings, HOST_BEFORE)
                ours = [c for a, v in zip(attempts, verdicts) if id(a) in ours_ids for c in v.clean]
                self.assertGreaterEqual(sum(ours) / len(ours), least)
                before = [c for a, v in zip(attempts, fixed) if id(a) in ours_ids for c in v.clean]
                self.assertLess(sum(before) / len(before), 0.2)  # the calibration's moment
                if most is not None:  # the neighbour's lines, as in their own run
                    theirs = [c for a, v in zip(attempts, verdicts) if id(a) not in ours_ids
                              for c in v.clean]
                    self.assertLessEqual(sum(theirs) / len(theirs), most)
        verdicts, _ = host.classify(copier, labels, settings, HOST)
        copied = [(a, v) for a, v in zip(copier, verdicts) if a.get("spliced")]
        for one, verdict in copied:  # every large-array line beside the copier set apart
            for place, clean in enumerate(verdict.clean):
                if judging.in_memory(one["program"], place) and place < len(one["ms"]):
                    self.assertFalse(clean, (one["configuration"], one["program"], place))


class CleanFigures(unittest.TestCase):
    def test_a_round_takes_the_median_of_its_clean_attempts_and_counts_the_rest(self):
        slow = bracket(start=(FAST * 2,) * 3)
        runs = [
            attempt([40.0, 10.0], [bracket(), bracket()], round_number=0),  # warm-up
            attempt([90.0, 11.0], [slow, bracket()]),        # line 1 disturbed
            attempt([52.0, 30.0], [bracket(), slow]),        # a repeat: line 2 disturbed
            attempt([50.0, 12.0], [bracket(), bracket()]),   # a second repeat, clean
            attempt([80.0, 13.0], [slow, bracket()], round_number=2),  # line 1: none clean
        ]
        labels = {"loopbench": ["a", "b"], "vecdemo": []}
        verdicts, said = host.classify(runs, labels, None, HOST)
        values = lines.counted(runs, verdicts)["release"]["loopbench"]
        self.assertEqual([entry.ms for entry in values], [(51.0, 11.5), (None, 13.0)])
        self.assertEqual(said.left_out, (LeftOut(configuration="release", program="loopbench",
                                                 place=0, code_offset=0, round=2),))
        self.assertEqual(said.clean_share, 5 / 8)
        # The disturbed lines against their clean median over the rounds:
        # 90/51 and 80/51 (line 1), 30/12 (line 2).
        self.assertAlmostEqual(said.disturbed_over_clean.median,
                               median([90 / 51, 80 / 51, 30 / 12]))
        # Each check's lines, the first check a line fails counting: a wait
        # behind slow brackets is the brackets'; a failed attempt its own.
        waited = bracket(run_delay_ns=5 * 10**6)
        runs += [attempt([70.0, 12.0], [waited, bracket(start=(FAST * 2,) * 3,
                                                         run_delay_ns=5 * 10**6)]),
                 attempt([0.0, 0.0], [bracket(), bracket()], failed="killed by signal 9")]
        _, said = host.classify(runs, labels, None, HOST)
        apart = {told.check: told for told in said.set_apart}
        self.assertEqual({check: told.lines for check, told in apart.items()},
                         {judging.CHAIN: 4, judging.RUN_DELAY: 1, judging.FAILED: 2})
        self.assertAlmostEqual(apart[judging.RUN_DELAY].slower.median, 70 / 51)
        self.assertIsNone(apart[judging.FAILED].slower)
        self.assertAlmostEqual(sum(told.share for told in said.set_apart), 1 - said.clean_share)

    def test_a_record_under_the_floor_is_marked_and_keeps_the_readme(self):
        slow = bracket(start=(FAST * 2,) * 3)
        labels = {"loopbench": ["a", "b"], "vecdemo": []}
        for first, second, disturbed in (
                ([bracket(), bracket()], [bracket(), bracket()], False),  # 4 of 4 lines clean
                ([bracket(), bracket()], [slow, slow], False),            # 2 of 4: the floor
                ([slow, bracket()], [slow, slow], True)):                 # 1 of 4
            runs = [attempt([50.0, 12.0], first), attempt([50.0, 12.0], second)]
            _, said = host.classify(runs, labels, None, HOST)
            self.assertEqual(said.disturbed_host, disturbed, said.clean_share)
        fixture = record.from_json((FIXTURE / "measurements.json").read_text())
        derived = analysis.derive(fixture)
        readme = f"before\n{lesson.START}\nold\n{lesson.END}\nafter\n"
        self.assertIn("after", lesson.rewrite(readme, derived))
        derived = dataclasses.replace(
            derived, host=dataclasses.replace(derived.host, disturbed_host=True))
        with self.assertRaisesRegex(SystemExit, "disturbed host"):
            lesson.rewrite(readme, derived)


FIXTURE = Path(__file__).resolve().parent / "report_fixture"


def clocked(printed, start_ns, end_ns, resolution_ns=1):
    """A line's ms as printed, and its bracket with the two clock readings."""
    return printed, dict(bracket(), start_clock_ns=start_ns, end_clock_ns=end_ns,
                         clock_resolution_ns=resolution_ns)


def judged(*clean):
    return judging.Judgement(clean=tuple(clean), reason=(None,) * len(clean))


class ClockReadings(unittest.TestCase):
    """A line's figure from the two clock readings the program took, which
    its printed milliseconds must be the whole milliseconds between; else
    the printed milliseconds, attempt by attempt."""
    CROSS_CHECK = [
        # (what, printed ms, start ns, end ns, None where they agree, else the reason's start)
        ("the whole milliseconds between them", 21, 1_000_400_000, 1_021_700_000, None),
        ("a tick more than the interval's", 22, 1_000_900_000, 1_022_100_000, None),
        ("an interval of whole milliseconds", 5, 1_000_000_000, 1_005_000_000, None),
        ("2 ns across a tick", 1, 999_999, 1_000_001, None),
        ("2 ns within a tick", 0, 1_000_001, 1_000_003, None),
        ("within a tick, but not their count", 21, 1_000_900_000, 1_022_100_000,
         "printed 21 ms, within a tick of the readings' 21.200 ms but not the 22 whole"),
        ("more than a tick apart", 25, 1_000_400_000, 1_021_700_000,
         "printed 25 ms, the readings give 21.300 ms: more than a tick apart"),
        ("a reading failed", 21, -1, 1_021_700_000, "a clock reading failed"),
        ("printed in the exponent form", 1.23457e6, 3_000_000, 1_234_570_500_000, None),
    ]

    def test_the_printed_milliseconds_are_checked_against_the_readings(self):
        for what, printed, start, end, reason in self.CROSS_CHECK:
            with self.subTest(what):
                why = readings.disagreement(printed, (start, end, 1))
                if reason is None:
                    self.assertIsNone(why)
                else:
                    self.assertTrue(why.startswith(reason), why)

    COUNTED = [
        # (what, each attempt of one round: (printed ms, bracket or None, clean),
        #  the round's figure, its resolution in ms)
        ("every attempt from its readings, the coarser clock's resolution",
         [(*clocked(21, 1_000_400_000, 1_021_700_000), True),
          (*clocked(22, 2_000_900_000, 2_022_100_000, 4), True)], 21.25, 4e-6),
        ("an attempt without readings makes the round's resolution the tick",
         [(*clocked(21, 1_000_400_000, 1_021_700_000), True), (22, bracket(), True)],
         (21.3 + 22) / 2, 1.0),
        ("readings that disagree leave the printed milliseconds",
         [(*clocked(25, 1_000_400_000, 1_021_700_000), True)], 25.0, 1.0),
        ("a disturbed attempt's readings count for nothing",
         [(*clocked(21, 1_000_400_000, 1_021_700_000), True),
          (*clocked(40, 2_000_000_000, 2_040_200_000), False)], 21.3, 1e-6),
        ("no readings at all: as the figures were", [(21, bracket(), True),
                                                     (24, None, True)], 22.5, 1.0),
    ]

    def test_counted_figures_prefer_the_readings_attempt_by_attempt(self):
        for what, tries, figure, tick in self.COUNTED:
            with self.subTest(what):
                runs = [attempt([ms], [found] if found else None) for ms, found, _ in tries]
                verdicts = [judged(clean) for _, _, clean in tries]
                value, = lines.counted(runs, verdicts)["release"]["loopbench"]
                self.assertAlmostEqual(value.ms[0], figure, places=9)
                self.assertEqual(value.tick(0), tick)
        # Each line its own resolution, within one attempt.
        ms, found = clocked(21, 1_000_400_000, 1_021_700_000)
        value, = lines.counted([attempt([ms, 30.0], [found, bracket()])],
                               [judged(True, True)])["release"]["loopbench"]
        self.assertEqual((value.ms[1], value.tick(0), value.tick(1)), (30.0, 1e-6, 1.0))

    def test_the_record_says_what_agreed_and_what_the_figures_took(self):
        # One line that the tick alone spread over two values (21 and 22 ms
        # printed), whose readings lie within 0.3 ms, but for one attempt
        # whose readings are not those its 22 ms were counted from; and one
        # attempt of the warm-up, checked but not counted.
        tries = [(*clocked(21, 1_000_400_000, 1_021_700_000), 1),
                 (*clocked(22, 2_000_900_000, 2_022_100_000), 1),
                 (*clocked(21, 3_000_100_000, 3_021_500_000), 1),
                 (*clocked(22, 4_000_100_000, 4_021_500_000), 1),
                 (*clocked(21, 5_000_100_000, 5_021_500_000), 0)]
        runs = [attempt([ms], [found], round_number=number) for ms, found, number in tries]
        found = readings.summary(runs, [judged(True)] * len(runs))
        self.assertEqual((found.attempts, found.lines, found.agree), (5, 5, 4))
        wrong, = found.disagree
        self.assertEqual((wrong.printed_ms, wrong.round), (22, 1))
        self.assertAlmostEqual(wrong.readings_ms, 21.4)
        self.assertEqual((found.clean_figures, found.from_readings), (4, 3))
        self.assertEqual((found.lines_examined, found.two_values_printed,
                          found.two_values_counted), (1, 1, 0))
        self.assertIsNone(readings.summary([attempt([21.0], [bracket()])], [judged(True)]))

    def test_a_record_with_readings_renders_them_and_reads_back(self):
        # The quick run beside bursts on every core, its brackets given the
        # readings their printed milliseconds are the count of, one line's
        # printed figure then made to disagree.
        data = json.loads((FIXTURE / "quick-contended.json").read_text())
        runs = data["record"]["runs"]
        for n, run in enumerate(runs):
            for place, (ms, found) in enumerate(zip(run["ms"], run["brackets"] or ())):
                start = (n * 100 + place) * 10**9 + 300_000
                found.update(start_clock_ns=start, end_clock_ns=start + round(ms * 1e6) + 500_000,
                             clock_resolution_ns=1)
        wrong = next(run for run in runs if run["round"] >= 1 and not run["failed"])
        wrong["ms"][0] += 3
        found = record.from_json(json.dumps(data))
        derived = analysis.derive(found)
        told = derived.readings
        self.assertEqual(told.lines - told.agree, 1)
        self.assertEqual((told.disagree[0].configuration, told.disagree[0].program),
                         (wrong["configuration"], wrong["program"]))
        self.assertGreater(told.from_readings, 0)
        self.assertEqual(measurements.derived_from_json(measurements.to_json(found, derived)),
                         derived)
        page = document.pages(derived, {"elapsed": [], "layouts": []})["host.md"]
        self.assertIn(f"Of {told.lines} lines with readings in {told.attempts} attempts", page)
        self.assertIn(told.disagree[0].reason, page.replace("\n", " "))
        self.assertIn(f"{told.share:.1%} of the {told.clean_figures} clean figures", page)
        every = [value for programs in derived.values.values() for found in programs.values()
                 for value in found]
        self.assertTrue(any(value.tick_ms for value in every))


# The keys that hold a verdict's words, which have been reworded since.
class Versions(unittest.TestCase):
    def test_the_first_version_converts_with_nothing_measured_lost(self):
        old = json.loads((FIXTURE / "measurements-version-1.json").read_text())
        converted = record.from_json(json.dumps(old))
        committed = json.loads((FIXTURE / "measurements.json").read_text())
        self.assertEqual(json.loads(measurements.to_json(converted, analysis.derive(converted))),
                         committed)
        self.assertEqual(len(committed["record"]["runs"]), len(old["runs"]))
        for run, was in zip(committed["record"]["runs"], old["runs"]):
            self.assertEqual((run["ms"], run["layout"], run["round"]),
                             (was["ms"], was["layout"], was["round"]))

    def test_a_record_is_frozen_and_reads_only_its_version(self):
        found = record.from_json((FIXTURE / "measurements.json").read_text())
        with self.assertRaises(TypeError):
            found.runs[0]["ms"] = (1.0,)
        with self.assertRaises(AttributeError):
            found.rounds = 3
        with self.assertRaises(ValueError):
            record.from_json(json.dumps({"version": 99, "record": {}, "derived": {}}))
        # A file of version 4, whose derived part named a line's figure
        # "median": its record reads as it was; its derived part is derived
        # again, never read under the new names.
        older = json.loads((FIXTURE / "measurements.json").read_text())
        older["version"] = 4
        self.assertEqual(record.from_json(json.dumps(older)), found)
        with self.assertRaisesRegex(ValueError, "derive it again"):
            measurements.derived_from_json(json.dumps(older))


@unittest.skipUnless(sys.platform.startswith("linux") and "HOST_FIXTURE" in os.environ,
                     "the brackets are Linux's (LD_PRELOAD, /proc/self/schedstat); "
                     "run by CTest, which builds the fixtures")
class MeasuringLoop(unittest.TestCase):
    """The stand-in prints three timed lines of fixed work. Each test runs a
    warm-up and one counted round of it as release's vecdemo and loopbench,
    in one layout, through the report's measuring loop."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        for program in ("vecdemo", "loopbench"):
            (self.folder / program).symlink_to(os.environ["HOST_FIXTURE"])
        self.core = max(os.sched_getaffinity(0))

    def measure(self, brackets, environment=(), cores=None, folder=None, budget=600,
                deadline=None):
        layouts = {"release": {0: folder or self.folder}}
        addresses = {("release", 0, program): 4096 for program in ("vecdemo", "loopbench")}
        saved = dict(os.environ)
        os.environ.update(environment)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            runs, labels, _, _, settings = measuring.measure(
                layouts, addresses, rounds=1, seed=5, brackets=Path(brackets),
                cores=cores or [self.core], budget=budget, deadline=deadline)
        found = record.Record(
            date="2026-12-22", machine={"description": "test", "cpu": None}, machine_state={},
            rounds=1, seed=5, duration_s=1, configurations=[{"name": "release"}], layouts={},
            code_placement={}, labels=labels, runs=runs, counters={}, code={},
            settings=settings)
        return found, said.getvalue()

    def test_a_busy_process_on_the_core_is_seen_and_its_line_measured_again(self):
        # The third start (round 1's first attempt) has a busy child on its
        # core during its second line.
        counter = self.folder / "starts"
        found, _ = self.measure(os.environ["HOST_BRACKETS"],
                                {"FIXTURE_CROWD": str(counter), "FIXTURE_CROWD_AT": "3"})
        verdicts, what_host_did = host.classify(found.runs, found.labels, None, HOST)
        crowded = found.runs[2]
        self.assertEqual(crowded["round"], 1)
        self.assertFalse(verdicts[2].clean[1])
        self.assertTrue(verdicts[2].reason[1].startswith("waited"), verdicts[2].reason)
        self.assertGreater(crowded["brackets"][1]["run_delay_ns"], 0.2 * crowded["ms"][1] * 1e6)
        repeats = [run for run in found.runs if run["repeat"]
                   and run["program"] == crowded["program"] and run["round"] == 1]
        self.assertTrue(repeats, "the disturbed binary ran again in its round")
        # Its figure comes from the clean attempts alone; where other work
        # on the machine (the other tests) disturbed every repeat too, the
        # line is left out of the round and counted.
        clean = [run["ms"][1] for run, verdict in zip(found.runs, verdicts)
                 if (run["program"], run["round"]) == (crowded["program"], 1)
                 and verdict.clean[1]]
        values = lines.counted(found.runs, verdicts)["release"][crowded["program"]]
        self.assertEqual(values[0].ms[1], median(clean) if clean else None)
        self.assertEqual(not clean, LeftOut(configuration="release", program=crowded["program"],
                                            place=1, code_offset=0, round=1)
                         in what_host_did.left_out)
        for run in found.runs:
            self.assertEqual(run["core"], self.core)
            self.assertEqual(len(run["brackets"]), 3)
        starts = [run["started_s"] for run in found.runs]
        self.assertEqual(starts, sorted(starts))

    def test_work_on_another_core_is_seen_beside_the_attempt(self):
        # A busy loop on a core beside the attempt's, for the whole run: the
        # attempts read about a core's worth of work there, and no line is
        # clean whatever its brackets say.
        other = min(os.sched_getaffinity(0) - {self.core}, default=None)
        if other is None:
            self.skipTest("one core: nothing runs beside the attempt")
        busy = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                preexec_fn=lambda: os.sched_setaffinity(0, {other}))
        self.addCleanup(busy.wait)
        self.addCleanup(busy.kill)
        found, _ = self.measure(os.environ["HOST_BRACKETS"])
        verdicts, _ = host.classify(found.runs, found.labels, None, HOST)
        for run, verdict in zip(found.runs, verdicts):
            self.assertGreater(run["others_busy"], 0.8)
            self.assertEqual(verdict.clean, (False,) * 3)

    def test_a_slowed_kernel_sets_its_line_aside_within_the_cap(self):
        # Only the brackets see this host: the line itself runs as before.
        found, _ = self.measure(os.environ["HOST_BRACKETS_SLOWED"], {"SLOWED_REGIONS": "2"})
        verdicts, what_host_did = host.classify(found.runs, found.labels, None, HOST)
        for run, verdict in zip(found.runs, verdicts):
            self.assertFalse(verdict.clean[1])
            self.assertTrue(verdict.reason[1].startswith("brackets ×"), verdict.reason)
        counted = [run for run in found.runs if run["round"] == 1]
        self.assertEqual(len(counted), 2 * (1 + POLICY.measuring.repeats_per_round))
        # The slowed line never has a clean attempt; the others lose theirs
        # only where other work on the machine disturbed every attempt.
        lost = {(lost.program, lost.place) for lost in what_host_did.left_out}
        self.assertLessEqual({("loopbench", 1), ("vecdemo", 1)}, lost)
        values = lines.counted(found.runs, verdicts)["release"]
        for program, labels in found.labels.items():
            for place in range(len(labels)):
                with self.subTest(program=program, place=place):
                    self.assertEqual(lines.line_summary(values[program], place, POLICY.analysis.confidence) is not None,
                                     (program, place) not in lost)

    def test_the_library_keeps_the_readings_the_program_got(self):
        # Under a scripted clock (the seam behind the library, which reads the
        # clock through it) the readings are known: the library's must be
        # exactly those the program got, and each printed line the difference
        # of their whole milliseconds, across the counter's wrap at 2^32 ms too.
        script = [1000, 1021, 5000, 5000, 2**32 - 5, 2**32 + 6]  # ms, two a line
        seam = os.environ["SEAM_PRELOAD"].split(":")[-1]  # the seam alone: no sanitizer here
        with mock.patch.dict(os.environ, SEAM_TICKS=",".join(map(str, script))):
            ran = running.run_program(os.environ["HOST_FIXTURE"], 0, self.core,
                                      f"{os.environ['HOST_BRACKETS']}:{seam}")
        self.assertIsNone(ran["failed"])
        self.assertEqual(ran["ms"], [21.0, 0.0, 11.0])
        self.assertEqual(  # the seam hands each ms as ms * 10^6 + 999999 ns
            [(found["start_clock_ns"], found["end_clock_ns"]) for found in ran["brackets"]],
            [(start * 10**6 + 999_999, end * 10**6 + 999_999)
             for start, end in zip(script[::2], script[1::2])])
        # On the real clock, through the measuring loop: every printed line is
        # the count of its readings, and so within a tick of their interval.
        found, _ = self.measure(os.environ["HOST_BRACKETS"])
        every = [judged(True, True, True)] * len(found.runs)
        told = readings.summary(found.runs, every)
        self.assertEqual((told.attempts, told.agree, told.disagree),
                         (len(found.runs), 3 * len(found.runs), ()))
        for run in found.runs:
            for ms, found_at in zip(run["ms"], run["brackets"]):
                interval = (found_at["end_clock_ns"] - found_at["start_clock_ns"]) / 1e6
                self.assertLess(abs(ms - interval), 1.0, (ms, interval))
        resolution = told.resolutions_ns[0] / 1e6
        for value in lines.counted(found.runs, every)["release"]["vecdemo"]:
            self.assertEqual([value.tick(place) for place in range(3)], [resolution] * 3)

    def test_faults_are_recorded_and_the_run_goes_on(self):
        missing = self.folder / "absent" / "libhost_brackets.so"
        with self.assertRaisesRegex(RuntimeError, "libhost_brackets.so"):
            self.measure(missing)
        found, said = self.measure(os.environ["HOST_BRACKETS"], cores=[10_000])
        self.assertEqual(said.count("[cores]"), 1, said)
        self.assertTrue(all(run["core"] is None and "refused" in run["unpinned"]
                            for run in found.runs))
        killed = self.folder / "killed"
        killed.mkdir()
        for program in ("vecdemo", "loopbench"):
            (killed / program).write_text("#!/bin/sh\nkill -9 $$\n")
            (killed / program).chmod(0o755)
        found, said = self.measure(os.environ["HOST_BRACKETS"], folder=killed, budget=0)
        self.assertEqual({run["failed"] for run in found.runs}, {"killed by signal 9"})
        # The two scheduled attempts of round 1, and no repeat: the budget gives way.
        self.assertEqual(len([run for run in found.runs if run["round"] == 1]), 2)
        self.assertIn("the repeats' budget is spent", said)
        # A deadline that the warm-up already passed: the counted round gives way.
        found, said = self.measure(os.environ["HOST_BRACKETS"], deadline=0.001)
        self.assertEqual({run["round"] for run in found.runs}, {0})
        self.assertEqual(found.settings.rounds_cut, 1)
        self.assertIn("1 rounds give way", said)


if __name__ == "__main__":
    unittest.main()
