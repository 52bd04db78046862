"""What the compiler made of each timed loop, read from the built binary
with binutils' objdump. A program's timed regions lie between its calls of
GetTickCount, two per region; a loop is a backward branch within the
region, and the loops that hold no other loop are the innermost ones. Of
those, the hot loop is the one with the fewest calls (a call on a branch
that runs only now and then, such as the growth of a vector, sits in a loop
of its own around the hot one). The hot loop runs once per element, so its
call instructions are the calls per element."""
import re
import subprocess

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"^([0-9a-f]+) <(.*)>")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
# Floating-point arithmetic on doubles: packed (pd) or one at a time (sd).
FLOATING = re.compile(r"^v?(add|sub|mul|div|fmadd\w*|fmsub\w*)(pd|sd)$")


def disassembly(binary):
    """The instructions of every function: {name: [(address, mnemonic, operands)]}."""
    text = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", str(binary)],
                          capture_output=True, text=True, check=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = FUNCTION.match(line)
        if header:
            current = functions.setdefault(header[1], [])
            continue
        found = INSTRUCTION.match(line)
        if found and current is not None:
            current.append((int(found[1], 16), found[2], found[3]))
    return functions


def callee(operands):
    """A call's target, as the name of the function without its class,
    template arguments and parameters: operator[], size, push_back..."""
    found = TARGET.match(operands)
    if not found:
        return "an indirect call"
    name = found[2].removesuffix("@plt")
    while "<" in name and not name.startswith("operator<"):  # drop template arguments
        stripped = re.sub(r"<[^<>]*>", "", name)
        if stripped == name:
            break
        name = stripped
    name = name.split("(")[0].strip()
    return name.split("::")[-1].split()[-1] if name else found[2]


def innermost_loops(instructions, low, high):
    """The address ranges of the innermost loops between two addresses."""
    loops = []
    for address, mnemonic, operands in instructions:
        if low <= address <= high and mnemonic.startswith("j"):
            target = TARGET.match(operands)
            if target and low <= int(target[1], 16) < address:
                loops.append((int(target[1], 16), address))
    return [(start, end) for start, end in loops
            if not any(start <= s and e <= end and (s, e) != (start, end) for s, e in loops)]


def loop_view(instructions, loops):
    """The hot loop's calls and whether any innermost loop works on packed
    doubles."""
    def calls_in(loop):
        return [callee(operands) for address, mnemonic, operands in instructions
                if loop[0] <= address <= loop[1] and mnemonic.startswith("call")]

    def floating_in(loop):
        return {FLOATING.match(mnemonic)[2] for address, mnemonic, _ in instructions
                if loop[0] <= address <= loop[1] and FLOATING.match(mnemonic)}

    if not loops:
        return None
    hot = min(loops, key=lambda loop: (len(calls_in(loop)), -(loop[1] - loop[0])))
    calls = {}
    for name in calls_in(hot):
        calls[name] = calls.get(name, 0) + 1
    elsewhere = sorted({name for loop in loops if loop != hot for name in calls_in(loop)}
                       - set(calls))
    kinds = set().union(*(floating_in(loop) for loop in loops))
    return {"calls_per_element": sum(calls.values()), "calls": calls,
            "calls_off_the_hot_loop": elsewhere, "packed": "pd" in kinds,
            "floating_point": bool(kinds)}


def regions(binary):
    """The code view of each timed region of a program, in order."""
    instructions = disassembly(binary)["main"]
    readings = [address for address, mnemonic, operands in instructions
                if mnemonic.startswith("call") and callee(operands) == "GetTickCount"]
    return [loop_view(instructions, innermost_loops(instructions, start, end))
            for start, end in zip(readings[::2], readings[1::2])]


def function(functions, name_part, on_doubles):
    """The code view of the loops of the one function whose name holds
    name_part; with on_doubles, of its loops with arithmetic on doubles only
    (the fills of the arrays have none)."""
    names = [name for name in functions if name_part in name and "[clone" not in name]
    if len(names) != 1:
        raise LookupError(f"{len(names)} functions named like {name_part!r}")
    instructions = functions[names[0]]
    loops = [loop for loop in innermost_loops(instructions, 0, instructions[-1][0])
             if not on_doubles or any(loop[0] <= address <= loop[1] and FLOATING.match(mnemonic)
                                      for address, mnemonic, _ in instructions)]
    return loop_view(instructions, loops)


def describe(view, off_the_hot_loop=True):
    """A table cell: "4 calls (operator[] ×3, size), scalar"."""
    if view is None:
        return "no loop of its own"
    if view["calls_per_element"]:
        named = ", ".join(f"{name} ×{count}" if count > 1 else name
                          for name, count in view["calls"].items())
        count = view["calls_per_element"]
        text = f"{count} call{'s' if count > 1 else ''} ({named})"
    else:
        text = "no calls"
    if view["floating_point"]:
        text += ", packed" if view["packed"] else ", scalar"
    if off_the_hot_loop and view["calls_off_the_hot_loop"]:
        text += f"; off the hot loop: {', '.join(view['calls_off_the_hot_loop'])}"
    return text
