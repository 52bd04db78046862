"""Running the programs in interleaved rounds: every configuration runs each
program in every round, so that a slow phase of the shared machine falls on
all of them alike, in an order drawn afresh each round from a seed, so that
no configuration always runs in the same place; round 0 is the uncounted
warm-up. Each run's environment is padded by a drawn number of bytes, which
moves its stack; each round also runs the Google Benchmark floors, so that
the loops can be set against a floor measured in the same minutes.

Each timed run is an attempt (running.py). An attempt with lines the host
disturbed (judging.py) is followed by another of the same binary later in
its round, until each of its lines has a clean attempt there or the
round's cap or the run's budget of repeats is spent. Every attempt is kept,
the failed ones too. After the full rounds a second stage of extra rounds
may follow, its number fixed once from their spread."""
import os
import random
import time
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Optional

from . import judging
from .cells import plan_words
from .configurations import EVERY_LAYOUT, TIMED_PROGRAMS, WARM_UP_ROUNDS
from .policy import POLICY
from .progress import progress
from .running import calibrate, run_floors, run_program
from .schema import frozen
from .settings import DEADLINE, FACTOR, ExtraPlan, Settings
from .timed_lines import PROGRAMS


def schedule(layouts, rounds, seed, floors=False):
    """The runs in the order they run: round 0, the warm-up, then the
    counted rounds, each a fresh shuffle. In each round the configurations
    of EVERY_LAYOUT run each program in every one of their layouts, back to
    back in a shuffled order, since neighbouring runs share more of the
    machine's noise than distant ones (derived.host.noise_by_gap measures
    it); the others run in one layout, another each round. The blocks are
    shuffled too. With floors, the benchmark's floors run once in each
    counted round (configuration "floors"). Each run gets an environment
    padded by 0 to 4 KiB, which moves the stack. layouts: {configuration:
    [code offset]}; each run: {round, position, configuration, program,
    code_offset, environment_bytes}."""
    draw = random.Random(seed)
    turns = {name: draw.sample(offsets, len(offsets)) for name, offsets in layouts.items()}
    order = []
    for round_number in range(rounds + 1):
        blocks = []
        for name, offsets in layouts.items():
            for program in TIMED_PROGRAMS.get(name, PROGRAMS):
                if name in EVERY_LAYOUT:
                    blocks.append([(name, program, offset)
                                   for offset in draw.sample(offsets, len(offsets))])
                else:
                    blocks.append([(name, program, turns[name][round_number % len(offsets)])])
        if floors and round_number >= WARM_UP_ROUNDS:  # a floor needs no warm-up of its own
            blocks.append([("floors", "vector_bench", None)])
        draw.shuffle(blocks)
        runs = [run for block in blocks for run in block]
        order += [{"round": round_number, "position": position, "configuration": name,
                   "program": program, "code_offset": offset,
                   "environment_bytes": draw.randrange(4097)}
                  for position, (name, program, offset) in enumerate(runs, 1)]
    return order


def extra_schedule(layouts, first, count, seed):
    """The extra rounds of the second stage, numbered from first: in each,
    the configurations of EVERY_LAYOUT run loopbench in every one of their
    layouts, back to back in a shuffled order, the blocks shuffled too, as
    in the full rounds; each run marked stage 2."""
    draw = random.Random(f"extra {seed}")
    order = []
    for round_number in range(first, first + count):
        blocks = [[(name, "loopbench", offset) for offset in draw.sample(offsets, len(offsets))]
                  for name, offsets in layouts.items() if name in EVERY_LAYOUT]
        draw.shuffle(blocks)
        order += [{"round": round_number, "position": position, "configuration": name,
                   "program": program, "code_offset": offset,
                   "environment_bytes": draw.randrange(4097), "stage": 2}
                  for position, (name, program, offset) in
                  enumerate((run for block in blocks for run in block), 1)]
    return order


def extra_rounds(plan, runs, labels, settings, rounds, since, deadline):
    """The second stage's plan (settings.ExtraPlan), fixed once from the
    first stage's spread: what plan(runs, labels, settings, rounds) asks
    for, within the measuring's most times the full rounds and within what
    the deadline leaves, each extra round as long as the every-layout
    builds' loopbench attempts took in a full round (their median over the
    rounds, with the measuring's margin)."""
    asked, rules = plan(runs, labels, settings, rounds), settings.measuring
    per_round = {}
    for run in runs:
        if (run["configuration"] in EVERY_LAYOUT and run["program"] == "loopbench"
                and run["round"] >= WARM_UP_ROUNDS):
            per_round[run["round"]] = per_round.get(run["round"], 0.0) + run["seconds"]
    if not per_round or asked.asked <= 0:
        return replace(asked, rounds=0)
    round_s = rules.extra_round_margin * sorted(per_round.values())[len(per_round) // 2]
    most = rules.most_extra_factor * rounds
    if deadline is not None:
        left = deadline - (time.monotonic() - since)
        most = min(most, max(0, int(left // round_s)))
    if asked.asked <= most:
        return replace(asked, rounds=asked.asked)
    by_deadline = deadline is not None and most < rules.most_extra_factor * rounds
    return replace(asked, rounds=most, most=most, capped_by=DEADLINE if by_deadline else FACTOR,
                   most_factor=rules.most_extra_factor)


class Budget:
    """The repeats' budget: the seconds they may take, given (seconds) or the
    measuring's share of the scheduled attempts' time so far, at least its
    least budget (so that a short run, --quick, can repeat too). A repeat
    costs its binary's last attempt."""

    def __init__(self, seconds, rules):
        self.seconds, self.rules, self.scheduled_s, self.repeated_s = seconds, rules, 0.0, 0.0

    def spend(self, attempt):
        if attempt["repeat"]:
            self.repeated_s += attempt["seconds"]
        elif attempt["round"] >= WARM_UP_ROUNDS:
            self.scheduled_s += attempt["seconds"]

    def allows(self, seconds):
        """Whether a repeat of this many seconds still fits."""
        allowed = (max(self.rules.least_repeat_budget_s,
                       self.rules.repeat_budget_share * self.scheduled_s)
                   if self.seconds is None else self.seconds)
        return self.repeated_s + seconds <= allowed


def rounds_left_out(order, done, since, round_started, last_round_s, deadline, rounds):
    """Where order[done] begins a round that would not end by the deadline
    (seconds after since, None: none), judged by the last round's length:
    how many rounds give way; else None."""
    if deadline is None or not done or order[done - 1]["round"] == order[done]["round"]:
        return None
    if order[done].get("stage", 1) == 2 and order[done - 1].get("stage", 1) == 1:
        return None  # the second stage was planned to fit
    if round_started - since + last_round_s > deadline:
        return rounds - order[done]["round"] + 1
    return None


def attempt(run, position, binary, main_address, core, brackets, since):
    """One scheduled or repeated run of a program, timed as an Attempt."""
    started = time.monotonic()
    ran = run_program(binary, run["environment_bytes"], core, brackets)
    layout = {"code_offset": run["code_offset"], "environment_bytes": run["environment_bytes"],
              "main_address": main_address, "stack_start": ran["stack_start"]}
    return ran, {"round": run["round"], "stage": run.get("stage", 1), "position": position,
                 "repeat": run.get("repeat", 0),
                 "configuration": run["configuration"], "program": run["program"],
                 "layout": layout, "aslr": ran["aslr"], "started_s": round(started - since, 3),
                 "core": ran["core"], "unpinned": ran["unpinned"],
                 "seconds": round(time.monotonic() - started, 3), "ms": ran["ms"],
                 "brackets": ran["brackets"], "others_busy": ran["others_busy"],
                 "failed": ran["failed"]}


def checked(ran, name, program, labels, brackets):
    """The timed lines' labels of a run that did not fail, which must be
    those its program printed before, with a bracket for each."""
    found = [label for label, _ in ran["labels"]]
    if not ran["failed"] and labels.setdefault(program, found) != found:
        raise RuntimeError(f"{name} {program} printed other timed lines: {found}")
    if brackets is not None and not ran["failed"] and len(ran["brackets"]) != len(found):
        raise RuntimeError(
            f"the host brackets ({brackets}) wrote {len(ran['brackets'])} lines for "
            f"{len(found)} timed lines: the library did not load or failed, and no "
            "figure is measured without it")
    return found


@dataclass
class Run:
    """What a measuring run keeps as it goes: the order (which grows by its
    repeats and its second stage), how far it has come, what it found, and
    what it decided on the way."""
    order: list
    core: int
    planned: bool                 # the second stage's plan is fixed (or none is asked)
    done: int = 0
    position: int = 0
    round_started: float = field(default_factory=time.monotonic)
    last_round_s: float = 0.0
    runs: list = field(default_factory=list)
    labels: dict = field(default_factory=dict)
    floor_runs: list = field(default_factory=list)
    loads: list = field(default_factory=list)
    spent: dict = field(default_factory=dict)   # (configuration, program): its last run's s
    said: set = field(default_factory=set)      # the progress notes said once
    extra: Optional[ExtraPlan] = None           # the second stage's plan
    rounds_cut: Optional[int] = None
    extra_cut: Optional[int] = None

    @property
    def rounds(self):
        """The rounds planned: the full ones and the second stage's."""
        return self.extra.rounds if self.extra else 0


def measure(layouts, main_addresses, rounds, seed, bench=None, brackets=None, cores=None,
            since=None, budget=None, deadline=None, calibrator=None, plan=None,
            rules=POLICY.measuring, judged_by=POLICY.analysis.host):
    """Runs the schedule, each attempt pinned to one of cores (None: the
    cores this process may use) with the brackets preloaded (None: none,
    where the system has no such library), under the measuring's rules and
    judged live by judged_by (policy.HostRules) for its repeats. layouts:
    {configuration: {code offset: folder}}; main_addresses: {(configuration,
    offset, program): address}; bench: the benchmark binary whose floors run
    each round, or None; since: the report's start (time.monotonic());
    budget: the seconds the repeats may take (None: see Budget); deadline:
    the seconds after since by which the rounds must end (None: none), a
    round being started only where the last one would still fit;
    calibrator: the kernels' own program (tools/host), which times them
    before the first round (None: the tolerances come from the record's
    fast state); plan: where given, what the second stage asks for once the
    full rounds have run (goals.extra_rounds_needed, within extra_rounds),
    whose extra rounds then run the every-layout builds' loopbench alone
    (None: no second stage). Returns every attempt as it ran (record.Attempt,
    the warm-up's, the repeats and the failed ones too), the labels of each
    program's timed lines, the floors' runs ({round, position, cases}), the
    load average at the end of each round, and the run's Settings."""
    since = time.monotonic() if since is None else since
    cores = sorted(os.sched_getaffinity(0)) if cores is None else list(cores)
    offsets = {name: list(folders) for name, folders in layouts.items()}
    state = Run(order=schedule(offsets, rounds, seed, floors=bench is not None),
                core=cores[-1], planned=plan is None)  # the first core takes more interrupts
    calibration = (calibrate(calibrator, state.core, rules.calibration_samples)
                   if calibrator is not None and brackets is not None else ())
    settings = Settings(cores=tuple(cores), brackets=brackets and Path(brackets).name,
                        measuring=rules, judged_live=judged_by, repeat_budget_s=budget,
                        deadline_s=deadline, calibration=frozen(calibration))
    repeats, draw = Budget(budget, rules), random.Random(f"repeats {seed}")
    while state.done < len(state.order) or not state.planned:
        if state.done == len(state.order):  # the full rounds have run: the second stage
            second_stage(state, plan, settings, offsets, rounds, seed, since)
            if state.done == len(state.order):
                break
        run = state.order[state.done]
        if gives_way(state, run, since, deadline, rounds):
            break
        started = time.monotonic()
        if run["configuration"] == "floors":
            state.floor_runs.append({"round": run["round"], "position": state.position,
                                     "cases": run_floors(bench, rules.floor_repetitions)})
        else:
            timed = attempt_once(state, run, layouts, main_addresses, brackets, since)
            # the attempts so far, judged live once for both questions, each
            # against its part of the run so far (its binary's in this round)
            references = judging.following(
                state.runs, judging.speed(state.runs, settings.calibration, settings.judged_live),
                settings.judged_live, only=same_binary(state.runs))
            repeat_if_disturbed(state, run, timed, repeats, draw, settings, references)
            if brackets is not None:
                move_if_waited(state, timed, cores, settings.judged_live, references[-1])
        state.spent[(run["configuration"], run["program"])] = time.monotonic() - started
        if state.done + 1 == len(state.order) or \
                state.order[state.done + 1]["round"] != run["round"]:
            state.loads.append({"round": run["round"], "load_average": os.getloadavg()[0]})
        state.done += 1
    return state.runs, state.labels, state.floor_runs, state.loads, replace(
        settings, rounds_cut=state.rounds_cut, extra=state.extra, extra_cut=state.extra_cut)


def second_stage(state, plan, settings, offsets, rounds, seed, since):
    """Once the full rounds have run: the second stage's plan, fixed once,
    and its extra rounds appended to the order."""
    state.planned = True
    state.extra = extra_rounds(plan, state.runs, state.labels, settings, rounds, since,
                               settings.deadline_s)
    progress(f"[stage 2] {state.rounds} extra rounds of "
             f"{', '.join(name for name in offsets if name in EVERY_LAYOUT)} loopbench: "
             f"{plan_words(state.extra)}")
    state.order += extra_schedule(offsets, rounds + 1, state.rounds, seed)


def gives_way(state, run, since, deadline, rounds):
    """Where the next run begins a round: its position, the round's timing,
    and whether the deadline leaves no time for it (the rounds cut
    recorded). Else its progress line. True where the run gives way."""
    if state.done and state.order[state.done - 1]["round"] != run["round"]:  # a round begins
        state.last_round_s = time.monotonic() - state.round_started
        state.round_started = time.monotonic()
    cut = rounds_left_out(state.order, state.done, since, state.round_started,
                          state.last_round_s, deadline, rounds + state.rounds)
    if cut:
        if run.get("stage", 1) == 2:
            state.extra_cut = cut
        else:
            state.rounds_cut = cut
        progress(f"[order] the deadline of {deadline / 60:.0f} min leaves no time for "
                 f"round {run['round']}: {cut} rounds give way")
        return True
    same_round = state.done and state.order[state.done - 1]["round"] == run["round"]
    state.position = state.position + 1 if same_round else 1
    if run["round"] < WARM_UP_ROUNDS:
        progress(f"[warm-up] {where(run)}")
    else:  # each run as long as its warm-up or its last round (the floors: 0 until run)
        remaining = sum(state.spent.get((r["configuration"], r["program"]), 0)
                        for r in state.order[state.done:])
        progress(f"[round {run['round']} of {rounds + state.rounds}] {where(run)}; "
                 f"about {remaining / 60:.0f} min left")
    return False


def where(run):
    """A run in a progress line: "release loopbench +16, repeat 1"."""
    offset = run["code_offset"]
    found = f"{run['configuration']} {run['program']}" + ("" if offset is None else f" +{offset}")
    return found + (f", repeat {run['repeat']}" if run.get("repeat") else "")


def attempt_once(state, run, layouts, main_addresses, brackets, since):
    """One attempt of a scheduled or repeated run, checked and recorded."""
    name, program, offset = run["configuration"], run["program"], run["code_offset"]
    ran, timed = attempt(run, state.position, layouts[name][offset] / program,
                         main_addresses[(name, offset, program)], state.core, brackets, since)
    if ran["unpinned"] and "unpinned" not in state.said:
        state.said.add("unpinned")
        progress(f"[cores] {ran['unpinned']}: the attempts run unpinned")
    checked(ran, name, program, state.labels, brackets)
    state.runs.append(timed)
    if ran["failed"]:
        progress(f"[attempt] {where(run)} failed: {ran['failed']}")
    return timed


def repeat_if_disturbed(state, run, timed, repeats, draw, settings, references):
    """A repeat of the binary later in its round where a line of it has no
    clean attempt there yet, while the round's cap and the budget allow."""
    repeats.spend(timed)
    if not needs_repeat(state.runs, state.labels, settings, references):
        return
    if repeats.allows(timed["seconds"]):
        later = draw.randint(state.done + 1, end_of_round(state.order, state.done))
        state.order.insert(later, dict(run, repeat=run.get("repeat", 0) + 1))
    elif "budget" not in state.said:
        state.said.add("budget")
        progress("[attempt] the repeats' budget is spent for now: disturbed "
                 "lines without a clean attempt stay out of their rounds")


def move_if_waited(state, timed, cores, rules, reference):
    """The next core, where the run delay set a line aside while its brackets
    were fast: the guest kept this core from the attempts."""
    lines = len(state.labels.get(timed["program"], timed["ms"]))
    if judging.waited(timed, lines, reference, rules) and state.core in cores:
        state.core = cores[(cores.index(state.core) + 1) % len(cores)]


def end_of_round(order, done):
    """The index just past the last run of order[done]'s round."""
    end = done + 1
    while end < len(order) and order[end]["round"] == order[done]["round"]:
        end += 1
    return end


def same_binary(runs):
    """The indices of the attempts of the last one's binary in its round."""
    key = binary_round(runs[-1])
    return {n for n, run in enumerate(runs) if binary_round(run) == key}


def binary_round(run):
    return run["configuration"], run["program"], run["layout"]["code_offset"], run["round"]


def needs_repeat(runs, labels, settings, references):
    """Whether the binary of the last attempt should run again in its
    round: where a line of it has no clean attempt in the round yet and the
    round's cap allows. Judged live, each attempt against its reference
    (references, parallel to runs: judging.following over the runs so
    far)."""
    last = runs[-1]
    if last["round"] < WARM_UP_ROUNDS or (last["brackets"] is None and not last["failed"]):
        return False  # the warm-up counts nothing; nothing bracketed, nothing judged
    tries = [(run, reference) for run, reference in zip(runs, references)
             if binary_round(run) == binary_round(last)]
    lines = len(labels.get(last["program"], last["ms"]))
    verdicts = [judging.judge(run, lines, reference, settings.judged_live).clean
                for run, reference in tries]
    if lines and all(any(verdict[place] for verdict in verdicts) for place in range(lines)):
        return False  # (a program that never printed its lines has no clean attempt)
    return len(tries) <= settings.measuring.repeats_per_round
