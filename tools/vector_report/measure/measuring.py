"""Running the programs in interleaved rounds: the builds run in the
ladder's order, its direction drawn each round, so that a step's two builds
share the host's state, and every binary of a round in an order drawn from
a seed, so that none always runs in the same place; round 0 is the
uncounted warm-up. Each run's environment is padded by a drawn number of
bytes, which moves its stack; each round also runs the Google Benchmark
floors, so that the loops can be set against a floor measured in the same
minutes.

A full run follows a plan (plan.py) fixed after the warm-up from what its
attempts cost, and fixed again after each counted round from what the
rounds so far took and gave (live_plan.py): the rounds each binary runs for
its questions within the time left, and then the rest, every binary, until
the deadline. Each timed run
is an attempt (running.py). An attempt with lines the host disturbed
(judging.py) is followed by another of the same binary later in its round,
until each line asked for has a clean attempt there, or the round's cap, or
the repeats' budget (without a plan) or the deadline (with one) is spent.
Every attempt is kept, the failed ones too."""
import os
import random
import time
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Optional

from ..record import judging
from ..base.configurations import EVERY_LAYOUT, NAMES, TIMED_PROGRAMS, WARM_UP_ROUNDS
from ..base.policy import POLICY
from ..base.progress import progress
from . import live_plan
from .running import calibrate, run_floors, run_program
from ..base.schema import frozen
from ..record.plan import Plan
from ..record.settings import Settings
from ..base.timed_lines import PROGRAMS


def schedule(layouts, rounds, seed, floors=False, rules=POLICY.measuring):
    """The runs in the order they run: round 0, the warm-up, then the
    counted rounds, each drawn afresh (round_order) with every binary in it.
    layouts: {configuration: [code offset]}; each run: {round, position,
    configuration, program, code_offset, environment_bytes}."""
    draw = random.Random(seed)
    turns = {name: draw.sample(offsets, len(offsets)) for name, offsets in layouts.items()}
    return [run for round_number in range(rounds + 1)
            for run in round_order(layouts, round_number, binaries_of(layouts), draw, turns,
                                   floors, rules)]


def binaries_of(layouts):
    """Every (configuration, program) that runs, in the ladder's order."""
    return [(name, program) for name in sorted(layouts, key=ladder_place)
            for program in TIMED_PROGRAMS.get(name, PROGRAMS)]


def ladder_place(name):
    return NAMES.index(name) if name in NAMES else len(NAMES)


def round_order(layouts, round_number, chosen, draw, turns, floors, rules):
    """One round's runs of the chosen binaries ((configuration, program)) in
    the order they run: program by program, the programs' order drawn; in
    each, the builds in the ladder's order, its direction drawn, so that a
    step's two builds run close together and share the host's state. The
    builds of EVERY_LAYOUT run loopbench in every one of their layouts and
    vecdemo in the measuring's vecdemo_layouts of them, back to back in a
    drawn order, since neighbouring runs share more of the machine's noise
    than distant ones (derived.host.noise_by_gap measures it); the others
    run in one layout, another each round (turns: {configuration: its
    layouts in a drawn order}). With floors, the benchmark's floors run once
    in each counted round, at a drawn place between the blocks. Each run
    gets an environment padded by 0 to 4 KiB, which moves the stack."""
    programs = [program for program in PROGRAMS if any(p == program for _, p in chosen)]
    blocks = []
    for program in draw.sample(programs, len(programs)):
        names = sorted({name for name, p in chosen if p == program}, key=ladder_place)
        for name in (names if draw.random() < 0.5 else names[::-1]):
            offsets = turns[name]
            if name in EVERY_LAYOUT:
                count = len(offsets) if program == "loopbench" else min(
                    len(offsets), rules.vecdemo_layouts)
                # each round moves on by one layout, so that consecutive
                # rounds share one: a round's level and a layout's effect
                # stay apart only in a design whose rounds join every layout
                taken = [offsets[(round_number + k) % len(offsets)] for k in range(count)]
                blocks.append([(name, program, offset)
                               for offset in draw.sample(taken, len(taken))])
            else:
                blocks.append([(name, program, offsets[round_number % len(offsets)])])
    if floors and round_number >= WARM_UP_ROUNDS:  # a floor needs no warm-up of its own
        blocks.insert(draw.randint(0, len(blocks)), [("floors", "vector_bench", None)])
    runs = [run for block in blocks for run in block]
    return [{"round": round_number, "position": position, "configuration": name,
             "program": program, "code_offset": offset,
             "environment_bytes": draw.randrange(4097)}
            for position, (name, program, offset) in enumerate(runs, 1)]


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
    repeats, and with a plan round by round), how far it has come, what it
    found, and what it decided on the way."""
    order: list
    core: int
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
    rounds_cut: Optional[int] = None
    plan: Optional[Plan] = None   # the plan it follows: as fixed, or as last re-fixed
    fixes: list = field(default_factory=list)  # the plan as fixed, then each re-fix
    fixed_at: float = 0.0         # when the plan was first fixed (time.monotonic())
    layouts: dict = field(default_factory=dict)  # {configuration: its code offsets}
    # as judged live: the rounds in which each (configuration, program, code
    # offset, line) had a clean attempt, and each binary's lines' [clean,
    # judged] attempts
    clean: dict = field(default_factory=dict)
    judged: dict = field(default_factory=dict)
    blocks_cut: int = 0
    rest_from: Optional[int] = None  # the round the rest began in, where before the plan's end
    appended: int = 0  # the last round whose runs were appended (0: the warm-up)

    def in_rest(self, number):
        """Whether a round is the rest's: past the plan's rounds, or after a
        round in which every question had its figures."""
        return self.plan.in_rest(number) or (self.rest_from is not None
                                             and number >= self.rest_from)


def measure(layouts, main_addresses, rounds, seed, bench=None, brackets=None, cores=None,
            since=None, budget=None, deadline=None, calibrator=None, steps=None,
            rules=POLICY.measuring, judged_by=POLICY.analysis.host,
            goal_share=POLICY.analysis.goal_share):
    """Runs the schedule, each attempt pinned to one of cores (None: the
    cores this process may use) with the brackets preloaded (None: none,
    where the system has no such library), under the measuring's rules and
    judged live by judged_by (policy.HostRules) for its repeats. layouts:
    {configuration: {code offset: folder}}; main_addresses: {(configuration,
    offset, program): address}; bench: the benchmark binary whose floors run
    each round, or None; since: the report's start (time.monotonic());
    budget: the seconds the repeats may take (None: see Budget); deadline:
    the seconds after since by which the rounds must end (None: none);
    calibrator: the kernels' own program (tools/host), which times them
    before the first round (None: the tolerances come from the record's
    fast state).

    Without steps, `rounds` counted rounds run every binary, a round being
    started only where the last one would still fit the deadline. With
    steps (the ladder's steps measured), the rounds follow a plan (plan.py)
    fixed after the warm-up from its attempts' costs, for these steps'
    questions and the layout effects' goal (goal_share), within the
    deadline, with at most `rounds` counted rounds: each round runs the
    binaries the plan gives it whose questions still lack clean figures,
    then, in the rest, every binary; a binary's block that would end past
    the deadline gives way. Returns every attempt as it ran (record.Attempt,
    the warm-up's, the repeats and the failed ones too), the labels of each
    program's timed lines, the floors' runs ({round, position, cases}), the
    load average at the end of each round, and the run's Settings."""
    since = time.monotonic() if since is None else since
    cores = sorted(os.sched_getaffinity(0)) if cores is None else list(cores)
    offsets = {name: list(folders) for name, folders in layouts.items()}
    draw = random.Random(seed)
    turns = {name: draw.sample(found, len(found)) for name, found in offsets.items()}
    state = Run(order=(schedule(offsets, rounds, seed, floors=bench is not None, rules=rules)
                       if steps is None else
                       round_order(offsets, 0, binaries_of(offsets), draw, turns, False, rules)),
                core=cores[-1], layouts=offsets)  # the first core takes more interrupts
    calibration = (calibrate(calibrator, state.core, rules.calibration_samples)
                   if calibrator is not None and brackets is not None else ())
    settings = Settings(cores=tuple(cores), brackets=brackets and Path(brackets).name,
                        measuring=rules, judged_live=judged_by, repeat_budget_s=budget,
                        deadline_s=deadline, calibration=frozen(calibration))
    repeats, repeat_draw = Budget(budget, rules), random.Random(f"repeats {seed}")
    while True:
        if state.done == len(state.order):
            if steps is None or not next_round(state, offsets, steps, draw, turns, rounds,
                                               bench, settings, since, goal_share):
                break
        run = state.order[state.done]
        if steps is None and gives_way(state, run, since, deadline, rounds):
            break
        if steps is not None:
            if block_gives_way(state, run, since, deadline):
                continue
            note_progress(state, run)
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
            live_plan.note_clean(state, timed, references[-1], settings)
            repeat_if_disturbed(state, run, timed, repeats, repeat_draw, settings, references,
                                since)
            if brackets is not None:
                move_if_waited(state, timed, cores, settings.judged_live, references[-1])
        state.spent[(run["configuration"], run["program"])] = time.monotonic() - started
        if state.done + 1 == len(state.order) or \
                state.order[state.done + 1]["round"] != run["round"]:
            state.loads.append({"round": run["round"], "load_average": os.getloadavg()[0]})
        state.done += 1
    return state.runs, state.labels, state.floor_runs, state.loads, replace(
        settings, plan=state.fixes[0] if state.fixes else None, refixes=tuple(state.fixes[1:]),
        rounds_cut=state.rounds_cut, blocks_cut=state.blocks_cut if steps is not None else None)


def next_round(state, offsets, steps, draw, turns, rounds, bench, settings, since, goal_share):
    """With a plan: after the warm-up, the plan, fixed from its attempts and
    the time the deadline leaves; after each counted round, the plan fixed
    again from the rounds so far (live_plan); then the next round's runs
    appended: the binaries the plan gives the round whose questions still
    lack clean figures, or in the rest every binary. False where no round
    follows (the most rounds run, or the deadline leaves no time)."""
    if not state.runs:
        return False  # the deadline left no time for the warm-up: nothing to plan from
    number = state.appended + 1
    if state.plan is None:
        live_plan.fix(state, offsets, steps, settings, since, goal_share)
    if number > rounds or (settings.deadline_s is not None and
                           time.monotonic() - since >= settings.deadline_s):
        return False
    if state.runs[-1]["round"] < state.appended:
        return False  # every block of the last round gave way: the deadline is too near
    if number > WARM_UP_ROUNDS:
        live_plan.refix(state, offsets, steps, settings, since, goal_share,
                        done=number - WARM_UP_ROUNDS)
    chosen = live_plan.chosen(state, binaries_of(offsets), number)
    state.order += round_order(offsets, number, chosen, draw, turns, bench is not None,
                               settings.measuring)
    state.appended = number
    return True


def block_gives_way(state, run, since, deadline):
    """With a plan: where a binary's block begins and would end past the
    deadline by what a round of it takes (its planned round, or in the rest
    its layouts' attempts), the block gives way, and the order moves past
    it. True where it did."""
    previous = state.order[state.done - 1] if state.done else None
    key = (run["configuration"], run["program"])
    if deadline is None or (previous is not None and previous["round"] == run["round"]
                            and (previous["configuration"], previous["program"]) == key):
        return False
    binary = next((b for b in state.plan.binaries if b.key == key), None) if state.plan else None
    if binary is None:
        expected = 0.0  # the floors, or the warm-up
    elif state.in_rest(run["round"]):
        expected = binary.layouts * binary.attempt_s
    else:
        expected = binary.round_s
    if time.monotonic() - since + expected <= deadline:
        return False
    end = state.done
    while end < len(state.order) and (state.order[end]["configuration"],
                                      state.order[end]["program"]) == key \
            and state.order[end]["round"] == run["round"]:
        end += 1
    del state.order[state.done:end]
    state.blocks_cut += 1
    progress(f"[order] the deadline leaves no time for {key[0]} {key[1]} in round "
             f"{run['round']}")
    return True


def place_in_round(state, run):
    """The run's position in its round: 1 where it begins one."""
    same_round = state.done and state.order[state.done - 1]["round"] == run["round"]
    state.position = state.position + 1 if same_round else 1


def note_progress(state, run):
    """A planned run's position in its round, and its progress line."""
    place_in_round(state, run)
    stage = ("warm-up" if run["round"] < WARM_UP_ROUNDS else
             f"round {run['round']} of {state.plan.total_rounds}, the rest"
             if state.in_rest(run["round"]) else
             f"round {run['round']} of {state.plan.planned_rounds} planned")
    progress(f"[{stage}] {where(run)}")


def gives_way(state, run, since, deadline, rounds):
    """Where the next run begins a round: its position, the round's timing,
    and whether the deadline leaves no time for it (the rounds cut
    recorded). Else its progress line. True where the run gives way."""
    if state.done and state.order[state.done - 1]["round"] != run["round"]:  # a round begins
        state.last_round_s = time.monotonic() - state.round_started
        state.round_started = time.monotonic()
    cut = rounds_left_out(state.order, state.done, since, state.round_started,
                          state.last_round_s, deadline, rounds)
    if cut:
        state.rounds_cut = cut
        progress(f"[order] the deadline of {deadline / 60:.0f} min leaves no time for "
                 f"round {run['round']}: {cut} rounds give way")
        return True
    place_in_round(state, run)
    if run["round"] < WARM_UP_ROUNDS:
        progress(f"[warm-up] {where(run)}")
    else:  # each run as long as its warm-up or its last round (the floors: 0 until run)
        remaining = sum(state.spent.get((r["configuration"], r["program"]), 0)
                        for r in state.order[state.done:])
        progress(f"[round {run['round']} of {rounds}] {where(run)}; "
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


def repeat_if_disturbed(state, run, timed, repeats, draw, settings, references, since):
    """A repeat of the binary later in its round where a line of it has no
    clean attempt there yet, while the round's cap allows, and the budget
    (without a plan) or the deadline (with one). With a plan, only the lines
    its questions still ask for count, and the rest repeats nothing."""
    repeats.spend(timed)
    key = (run["configuration"], run["program"])
    places = None if state.plan is None else live_plan.asked_places(state, key, run["round"])
    if places is not None and not places:
        return
    if not needs_repeat(state.runs, state.labels, settings, references, places):
        return
    fits = (repeats.allows(timed["seconds"]) if state.plan is None else
            settings.deadline_s is None or
            time.monotonic() - since + timed["seconds"] <= settings.deadline_s)
    if fits:
        later = draw.randint(state.done + 1, end_of_round(state.order, state.done))
        state.order.insert(later, dict(run, repeat=run.get("repeat", 0) + 1))
    elif "budget" not in state.said and state.plan is None:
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


def needs_repeat(runs, labels, settings, references, places=None):
    """Whether the binary of the last attempt should run again in its
    round: where a line of it (of places; None: any) has no clean attempt
    in the round yet and the round's cap allows. Judged live, each attempt
    against its reference (references, parallel to runs: judging.following
    over the runs so far)."""
    last = runs[-1]
    if last["round"] < WARM_UP_ROUNDS or (last["brackets"] is None and not last["failed"]):
        return False  # the warm-up counts nothing; nothing bracketed, nothing judged
    tries = [(run, reference) for run, reference in zip(runs, references)
             if binary_round(run) == binary_round(last)]
    lines = len(labels.get(last["program"], last["ms"]))
    verdicts = [judging.judge(run, lines, reference, settings.judged_live).clean
                for run, reference in tries]
    wanted = range(lines) if places is None else sorted(places)
    if lines and all(any(verdict[place] for verdict in verdicts) for place in wanted):
        return False  # (a program that never printed its lines has no clean attempt)
    return len(tries) <= settings.measuring.repeats_per_round
