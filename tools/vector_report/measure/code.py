"""What the compiler made of each timed loop, read from the built binary:
the symbols and sections with pyelftools, the instructions with Capstone,
the names with binutils' c++filt (Debian: python3-pyelftools,
python3-capstone, binutils). A program's timed regions lie between its calls
of GetTickCount, two per region. A region's code is what control reaches
from the first call without passing the second, following branches out of
line (the compiler may place a loop after the region's straight-line
code); a loop is a backward branch within it, and the loops that hold no
other loop are the innermost ones.

The per-element loop is the innermost loop that holds the line's work: the
floating-point update for the loop forms (packed before scalar, where the
compiler made both), and for the appends the loop that calls push_back or,
where that is inlined, stores to memory. A loop around it, such as the
rotated re-entry of an outer loop, holds none of that work. The per-element
loop runs once per element, so its calls are the calls per element. Where
the compiler made several versions of it (a packed loop and a scalar one
for arrays that overlap, or a scalar loop for the elements a packed one
leaves over), each is named by how control reaches it."""
import re
import subprocess
from dataclasses import dataclass

# Floating-point arithmetic on doubles: packed (pd) or one at a time (sd).
FLOATING = re.compile(r"^v?(add|sub|mul|div|fmadd\w*|fmsub\w*)(pd|sd)$")


@dataclass(frozen=True)
class Instruction:
    address: int
    mnemonic: str
    target: int    # a direct branch's or call's target; None otherwise
    shape: tuple   # the operands normalised (see normalised)
    stores: bool   # whether it writes to memory
    callee: str = ""  # a call's target, by name
    size: int = 0     # bytes
    # The instruction in full but for what moves with the code: a direct
    # branch's target as an offset from the decoded code's start, or, where
    # it leaves that code, from the start of the function it lands in (a
    # call's: the callee's name), a displacement from rip as "disp"
    placeless: str = ""

    @property
    def is_call(self):
        return self.mnemonic.startswith("call")


def _libraries():
    """Capstone and pyelftools, imported only when a binary is read."""
    try:
        import capstone
        from capstone import x86
        from elftools.elf.elffile import ELFFile
    except ImportError as missing:
        raise SystemExit("the code view needs Capstone and pyelftools "
                         "(Debian: python3-capstone python3-pyelftools)") from missing
    return capstone, x86, ELFFile


def demangled(names):
    """The names as c++filt gives them, in order."""
    text = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                          check=True).stdout
    return text.splitlines()


def short_name(name):
    """A function's name without its class, template arguments and
    parameters: operator[], size, push_back..."""
    name = name.removesuffix("@plt")
    while "<" in name and not name.startswith("operator<"):  # drop template arguments
        stripped = re.sub(r"<[^<>]*>", "", name)
        if stripped == name:
            break
        name = stripped
    name = name.split("(")[0].strip()
    return name.split("::")[-1].split()[-1] if name else name


def _symbols(elf):
    """{address: mangled name} of the functions, PLT entries included."""
    found = {}
    symbols = elf.get_section_by_name(".symtab") or elf.get_section_by_name(".dynsym")
    for symbol in symbols.iter_symbols():
        if symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_value"]:
            found.setdefault(symbol["st_value"], (symbol.name, symbol["st_size"]))
    relocations, dynamic = elf.get_section_by_name(".rela.plt"), elf.get_section_by_name(".dynsym")
    plt_sec = elf.get_section_by_name(".plt.sec")
    plt = plt_sec or elf.get_section_by_name(".plt")
    if relocations and dynamic and plt:
        first = plt["sh_addr"] + (0 if plt_sec else 16)  # .plt starts with its resolver
        for n, relocation in enumerate(relocations.iter_relocations()):
            name = dynamic.get_symbol(relocation["r_info_sym"]).name
            found.setdefault(first + 16 * n, (name + "@plt", 16))
    return found


def _shape(instruction, x86):
    """An instruction's operands: registers marked %name for renaming (the
    instruction pointer and the stack keep their meaning and their names),
    memory keeping its base, index, scale and whether it has a displacement,
    immediates and addresses reduced to their kind."""
    def register(number):
        name = instruction.reg_name(number)
        return name if name in ("rip", "rsp") else f"%{name}"

    shape = []
    for operand in instruction.operands:
        if operand.type == x86.X86_OP_REG:
            shape.append(register(operand.reg))
        elif operand.type == x86.X86_OP_IMM:
            branch = instruction.group(x86.X86_GRP_JUMP) or instruction.group(x86.X86_GRP_CALL)
            shape.append("addr" if branch else "imm")
        elif operand.type == x86.X86_OP_MEM:
            memory = operand.mem
            parts = [register(memory.base) if memory.base else "",
                     f"{register(memory.index)}*{memory.scale}" if memory.index else "",
                     "disp" if memory.disp else ""]
            shape.append("[" + "+".join(part for part in parts if part) + "]")
    return tuple(shape)


def disassembly(binary):
    """The instructions of every function: {demangled name: [Instruction]}."""
    _, _, ELFFile = _libraries()
    with open(binary, "rb") as file:
        elf = ELFFile(file)
        symbols = _symbols(elf)
        names = dict(zip(symbols, demangled([name for name, _ in symbols.values()])))
        text = elf.get_section_by_name(".text")
        code, base = text.data(), text["sh_addr"]
    spans = [(address, address + size, names[address])
             for address, (_, size) in sorted(symbols.items()) if size > 0]
    functions = {}
    for address, (_, size) in sorted(symbols.items()):
        if base <= address < base + len(code) and size > 0:
            functions.setdefault(names[address], decode(
                code[address - base:address - base + size], address, names, spans))
    return functions


def decode(machine_code, address, names=None, spans=()):
    """x86-64 machine code starting at an address, as Instructions; names
    ({address: name}) name the calls' targets, spans ([(start, end, name)])
    the functions a branch out of the code may land in: a function's cold
    part, which the linker may place at another distance from it where
    their sections are aligned differently."""
    capstone, x86, _ = _libraries()
    engine = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64)
    engine.detail = True
    end = address + len(machine_code)
    instructions = []
    for found in engine.disasm(machine_code, address):
        branch = found.group(x86.X86_GRP_JUMP) or found.group(x86.X86_GRP_CALL)
        target = None
        if branch and found.operands and found.operands[0].type == x86.X86_OP_IMM:
            target = found.operands[0].imm
        writes = any(operand.type == x86.X86_OP_MEM and operand.access & capstone.CS_AC_WRITE
                     for operand in found.operands)
        callee = ""
        if found.group(x86.X86_GRP_CALL):
            callee = short_name(names[target]) if target in (names or {}) else "an indirect call"
        shape = (callee,) if callee else _shape(found, x86)
        instructions.append(Instruction(found.address, found.mnemonic, target, shape, writes,
                                        callee, found.size, _placeless(found, target, callee,
                                                                        address, end, spans)))
    return instructions


def _placeless(found, target, callee, start, end, spans):
    if target is not None:
        landing = (next((s for s in spans if s[0] <= target < s[1]), None)
                   if not start <= target < end else None)
        operand = callee or (f"{landing[2]}{target - landing[0]:+#x}" if landing
                             else f"start{target - start:+#x}")
    else:
        operand = re.sub(r"rip \+ 0x[0-9a-f]+|rip - 0x[0-9a-f]+", "rip + disp", found.op_str)
    return f"{found.mnemonic} {operand}".strip()


def normalised(instructions):
    """A loop as a sequence to compare: each mnemonic with its operands'
    shape, registers renamed r0, r1, ... in order of first use in the loop."""
    renamed, sequence = {}, []

    def rename(found):
        return renamed.setdefault(found[1], f"r{len(renamed)}")

    for instruction in instructions:
        operands = [re.sub(r"%(\w+)", rename, operand) for operand in instruction.shape]
        sequence.append(f"{instruction.mnemonic} {', '.join(operands)}".strip())
    return sequence


def is_jump(instruction):
    return instruction.mnemonic.startswith("j")


# Calls that never return: what follows one belongs to other code.
NO_RETURN = re.compile(r"^(__throw_\w+|__cxa_(re)?throw|_Unwind_Resume|__stack_chk_fail"
                       r"|__clang_call_terminate|terminate|abort|_?exit|__assert_fail"
                       r"|__glibcxx_assert_fail|__libcpp_verbose_abort"
                       r"|__asan_report_\w+|__ubsan_handle_\w+_abort)$")


def successors(instruction, following):
    """Where control goes after an instruction: its branch target, and the
    next instruction unless it is an unconditional jump, a return or a call
    that never returns."""
    found = []
    if is_jump(instruction) and instruction.target is not None:
        found.append(instruction.target)
    ends = (instruction.mnemonic in ("jmp", "ret")
            or (instruction.is_call and NO_RETURN.match(instruction.callee)))
    if not ends and following is not None:
        found.append(following)
    return found


def reachable(instructions, start, stops=(), span=None, met=None):
    """The addresses control reaches from start without passing any of
    stops, or leaving span (low, high) where one is given; the stops it
    meets go into met, where one is given. Calls return; code outside the
    instructions is not followed."""
    at = {i.address: n for n, i in enumerate(instructions)}
    low, high = span or (instructions[0].address, instructions[-1].address)
    seen, todo = set(), [start]
    while todo:
        address = todo.pop()
        if address in stops and met is not None:
            met.add(address)
        if (address in seen or address in stops or address not in at
                or not low <= address <= high):
            continue
        seen.add(address)
        n = at[address]
        following = instructions[n + 1].address if n + 1 < len(instructions) else None
        todo += successors(instructions[n], following)
    return seen


def innermost_loops(instructions, low, high, region=None):
    """The address ranges of the innermost loops between two addresses, or,
    given a region's reachable addresses, within them wherever they lie."""
    inside = region if region is not None else {
        i.address for i in instructions if low <= i.address <= high}
    # A loop: a backward branch whose target leads back to it. (A backward
    # jump into straight-line code, such as an out-of-line entry to a
    # remainder, is none.)
    loops = [(instruction.target, instruction.address) for instruction in instructions
             if instruction.address in inside and is_jump(instruction)
             and instruction.target is not None and instruction.target in inside
             and instruction.target < instruction.address
             and instruction.address in reachable(instructions, instruction.target,
                                                  span=(instruction.target, instruction.address))]
    return [(start, end) for start, end in loops
            if not any(start <= s and e <= end and (s, e) != (start, end) for s, e in loops)]


def within(instructions, loop):
    return [i for i in instructions if loop[0] <= i.address <= loop[1]]


def floating_kinds(body):
    return {FLOATING.match(i.mnemonic)[2] for i in body if FLOATING.match(i.mnemonic)}


def per_element_loop(instructions, loops):
    """The innermost loop that holds the line's work (see the module's
    docstring), or None."""
    bodies = {loop: within(instructions, loop) for loop in loops}

    def calls(loop):
        return sum(1 for i in bodies[loop] if i.is_call)

    updating = [loop for loop in loops if floating_kinds(bodies[loop])]
    if updating:
        return min(updating, key=lambda loop: ("pd" not in floating_kinds(bodies[loop]),
                                               calls(loop)))
    appending = ([loop for loop in loops if any(i.callee == "push_back" for i in bodies[loop])]
                 or [loop for loop in loops if any(i.stores for i in bodies[loop])])
    return min(appending, key=calls) if appending else None


def versions(instructions, loops, hot, region):
    """The loops that do the line's work on doubles beside the per-element
    one, each named by how control reaches it: a loop reached from the
    per-element loop's exit handles what it leaves over; another is the
    version a guard (the compare and branch that choose it) sends control
    to. [{loop, kind, reached, guard}], the per-element loop first."""
    working = [loop for loop in loops if floating_kinds(within(instructions, loop))]
    if len(working) < 2:
        return []
    at = {i.address: n for n, i in enumerate(instructions)}
    after_hot = instructions[at[hot[1]] + 1].address
    # A remainder loop follows the per-element loop's exit, forward only (a
    # way back through an outer loop would lead to any version).
    from_exit = reachable(instructions, after_hot,
                          span=(after_hot, instructions[-1].address)) & region
    # What the region reaches without running the per-element loop.
    start = min(region)
    bypassing = reachable(instructions, start, {i.address for i in within(instructions, hot)})
    found = []
    for loop in [hot] + [loop for loop in working if loop != hot]:
        kind = "packed" if "pd" in floating_kinds(within(instructions, loop)) else "scalar"
        entry = {"loop": [loop[0], loop[1]], "kind": kind}
        if loop == hot:
            entry["reached"] = "the per-element loop"
        elif loop[0] in from_exit and loop[0] not in bypassing:
            entry["reached"] = "after it, for the elements it leaves over"
        else:
            entry["reached"] = ("after it, for the elements it leaves over, or instead of it"
                                if loop[0] in from_exit else "instead of it")
            entry["guard"] = guard(instructions, region, hot, loop)
            entry["on_addresses"] = compares_addresses(instructions, entry["guard"], [hot, loop])
        found.append(entry)
    return found


def compares_addresses(instructions, found, loops):
    """Whether a guard compares a register that the loops address memory
    through: the arrays' addresses, checked in case they overlap."""
    if found is None or not found.startswith("cmp "):
        return False  # a test of one register against itself compares no two addresses
    compared = set(re.findall(r"\b(r[a-z0-9]+)\b", found.split(";")[0])) - {"rsp", "rip"}
    bases = {register.lstrip("%") for loop in loops for i in within(instructions, loop)
             for operand in i.shape if operand.startswith("[")
             for register in re.findall(r"%\w+", operand)}
    return bool(compared & bases)


def guard(instructions, region, hot, other):
    """The compare and conditional branch that chooses between the
    per-element loop and another version: one way reaches the other version
    without running the per-element loop, the other way the per-element
    loop. The last such branch in the region, as text, or None."""
    at = {i.address: n for n, i in enumerate(instructions)}
    hot_body = {i.address for i in within(instructions, hot)}
    other_body = {i.address for i in within(instructions, other)}
    chosen = None
    for instruction in instructions:
        if (instruction.address not in region or not is_jump(instruction)
                or instruction.mnemonic == "jmp" or instruction.target is None
                or instruction.address in hot_body | other_body):
            continue
        ways = (instruction.target, instructions[at[instruction.address] + 1].address)
        # each way: does it reach the one loop without running the other?
        to_other = [other[0] in reachable(instructions, way, hot_body) for way in ways]
        to_hot = [hot[0] in reachable(instructions, way, other_body) for way in ways]
        if to_other[0] != to_other[1] and to_hot[0] != to_hot[1] and to_other != to_hot:
            chosen = instruction
    if chosen is None:
        return None
    n = at[chosen.address]
    compare = instructions[n - 1] if n and instructions[n - 1].mnemonic in ("cmp", "test") else None
    return "; ".join(text for text in (compare and compare.placeless, chosen.mnemonic) if text)


def loop_view(instructions, loops, region=frozenset()):
    """The per-element loop's calls, where it is (its first byte and the end
    of its closing branch), its normalised instructions, whether the line's
    loops work on packed doubles, and the versions the compiler made of it."""
    hot = per_element_loop(instructions, loops)
    if hot is None:
        return None
    body = within(instructions, hot)
    calls = {}
    for instruction in body:
        if instruction.is_call:
            calls[instruction.callee] = calls.get(instruction.callee, 0) + 1
    elsewhere = sorted({i.callee for loop in loops if loop != hot
                        for i in within(instructions, loop) if i.is_call} - set(calls))
    kinds = set().union(*(floating_kinds(within(instructions, loop)) for loop in loops))
    return {"calls_per_element": sum(calls.values()), "calls": calls,
            "calls_off_the_hot_loop": elsewhere, "packed": "pd" in kinds,
            "floating_point": bool(kinds), "loop": [hot[0], body[-1].address + body[-1].size],
            "instructions": normalised(body),
            "versions": versions(instructions, loops, hot, region) if region else []}


def regions(binary, instructions=None):
    """The code view of each timed region of a program, in order (from
    main's instructions, where they are already read)."""
    instructions = instructions or disassembly(binary)["main"]
    readings = tick_readings(instructions)
    views = []
    for start in readings[::2]:
        # A region ends at the next tick reading, whichever way control gets there.
        region = reachable(instructions, start, set(readings) - {start})
        views.append(loop_view(instructions, innermost_loops(instructions, 0, 0, region), region))
    return views


def tick_readings(instructions):
    """The addresses of main's tick readings in the order control meets
    them from main's entry, each region's start then its end, wherever the
    compiler put their code."""
    readings = {i.address for i in instructions if i.callee == "GetTickCount"}
    order, at, stops = [], instructions[0].address, readings
    while True:
        met = set()
        reachable(instructions, at, stops, met=met)
        met -= set(order)
        if not met:
            break
        if len(met) > 1:
            raise ValueError(f"control meets {len(met)} tick readings after {at:#x}: "
                             "the timed regions cannot be told apart")
        at = met.pop()
        order.append(at)
        stops = readings - {at}
    if len(order) != len(readings) or len(order) % 2:
        raise ValueError(f"{len(readings)} tick readings, {len(order)} of them met in turn "
                         "from main's entry: not pairs of a region's start and end")
    return order


def placement(binary):
    """Where a program's code sits: main's address, main's instructions
    without their addresses (the same in every layout of a build), and for
    each timed region's per-element loop its start modulo 64, its length,
    the 64-byte lines it spans and whether it crosses a boundary between
    them (None for a region without a loop)."""
    instructions = disassembly(binary)["main"]
    loops = []
    for view in regions(binary, instructions):
        if view is None:
            loops.append(None)
            continue
        start, end = view["loop"]
        loops.append({"start": start, "offset_mod_64": start % 64, "bytes": end - start,
                      "lines_64": (end - 1) // 64 - start // 64 + 1,
                      "crosses_64": start // 64 != (end - 1) // 64})
    return {"main_address": instructions[0].address,
            "main": [instruction.placeless for instruction in instructions], "loops": loops}


def function(functions, name_part, on_doubles):
    """The code view of the loops of the one function whose name holds
    name_part; with on_doubles, of its loops with arithmetic on doubles only
    (the fills of the arrays have none)."""
    candidates = [name for name in functions if name_part in name and "[clone" not in name]
    # The function itself where it stands alone, else what it was inlined
    # into (a benchmark's registering lambda)
    names = ([name for name in candidates if re.search(rf"\b{re.escape(name_part)}\(", name)]
             or candidates)
    if len(names) != 1:
        raise LookupError(f"{len(names)} functions named like {name_part!r}")
    instructions = functions[names[0]]
    loops = [loop for loop in innermost_loops(instructions, 0, instructions[-1].address)
             if not on_doubles or floating_kinds(within(instructions, loop))]
    return loop_view(instructions, loops)
