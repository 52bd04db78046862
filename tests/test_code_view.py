# ctest: platforms linux, at once vecdemo 0 loopbench 0 small 0, report python
"""The report's code view (tools/vector_report/measure/code.py) on a program built
for it and on a loop the compiler made in two versions, on the names
c++filt gives the functions a loop calls, its
comparison of loops as normalised instructions, and on two code layouts of
loopbench: the same instructions, moved."""
import os
import shutil
import tempfile
import unittest
from pathlib import Path

from vector_report.measure import building, code
from vector_report.pages import cells
from vector_report.analysis import crosscheck
from vector_report import main

# A demangled name: the name the view gives a call of it
CALLEES = {
    "std::vector<double, std::allocator<double> >::operator[](unsigned long)": "operator[]",
    "std::vector<double, std::allocator<double> >::size() const": "size",
    "bool __gnu_cxx::operator!=<double*, std::vector<double, std::allocator<double> > >"
    "(__gnu_cxx::__normal_iterator<double*, std::vector<double, std::allocator<double> > > "
    "const&, __gnu_cxx::__normal_iterator<double*, std::vector<double, std::allocator<double> "
    "> > const&)": "operator!=",
    "std::basic_ostream<char, std::char_traits<char> >& std::operator<< "
    "<std::char_traits<char> >(std::basic_ostream<char, std::char_traits<char> >&, char const*)"
    "@plt": "operator<<",
    "GetTickCount()": "GetTickCount",
}

# x86-64 machine code of one-instruction "loops", and what each is
MULSD_XMM0_XMM2 = bytes.fromhex("f20f59c2")
MULSD_XMM1_XMM3 = bytes.fromhex("f20f59cb")
MULSD_XMM0_STACK = bytes.fromhex("f20f59442408")     # mulsd xmm0, [rsp + 8]
MOVSD_INDEXED = bytes.fromhex("f20f1104c2")          # movsd [rdx + rax*8], xmm0
MOVSD_INDEXED_OTHERS = bytes.fromhex("f20f110cd9")   # movsd [rcx + rbx*8], xmm1
MOVSD_POINTER = bytes.fromhex("f20f1102")            # movsd [rdx], xmm0

# name: (one loop, another), and whether they are the same once normalised
SEQUENCES = {
    "the same loop in other registers": (
        (MOVSD_INDEXED, MULSD_XMM0_XMM2), (MOVSD_INDEXED_OTHERS, MULSD_XMM1_XMM3), True),
    "a register against a memory operand": ((MULSD_XMM0_XMM2,), (MULSD_XMM0_STACK,), False),
    "indexed against pointer-bump addressing": ((MOVSD_INDEXED,), (MOVSD_POINTER,), False),
}


def decoded(*pieces):
    return code.decode(b"".join(pieces), 0x1000)


class CodeView(unittest.TestCase):
    def test_names_of_callees(self):
        for name, short in CALLEES.items():
            with self.subTest(short):
                self.assertEqual(code.short_name(name), short)

    def test_regions_of_a_small_program(self):
        calling, packed, without_loop, rotated = code.regions(os.environ["CODE_VIEW_FIXTURE"])
        self.assertEqual(calling["calls"].get("next"), 1, calling)
        self.assertFalse(calling["packed"])
        self.assertEqual((packed["calls_per_element"], packed["packed"]), (0, True), packed)
        self.assertIsNone(without_loop)
        # The re-entry holds no call; the loop per element does.
        self.assertEqual((rotated["calls"], rotated["floating_point"]), ({"next": 1}, True), rotated)

    def test_a_loop_in_two_versions(self):
        # At -O3 the region's code runs through a packed loop and a scalar
        # one for arrays that overlap, wherever the compiler placed them.
        view, = code.regions(os.environ["VERSIONED_LOOP_FIXTURE"])
        self.assertEqual((view["packed"], view["calls_per_element"]), (True, 0), view)
        hot, other = view["versions"]
        self.assertEqual((hot["kind"], hot["loop"][0]), ("packed", view["loop"][0]))
        self.assertEqual((other["kind"], other["reached"]), ("scalar", "instead of it"))
        self.assertRegex(other["guard"], r"^(cmp|test) [^;]+; j(?!mp)\w+$")
        self.assertIn("scalar", cells.describe_loop(view).split(";")[1])

    def test_no_way_on_after_a_call_that_never_returns(self):
        # call target; jmp back to the call: a loop, unless the call never
        # returns, when the jump after it belongs to other code.
        machine_code = bytes.fromhex("e8fb0f0000") + bytes.fromhex("ebf9")
        for callee, loops in (("push_back", 1), ("__throw_length_error", 0),
                              ("__asan_report_load8", 0)):
            with self.subTest(callee):
                instructions = code.decode(machine_code, 0x1000, {0x2000: callee})
                region = code.reachable(instructions, 0x1000)
                self.assertEqual(len(code.innermost_loops(instructions, 0, 0, region)), loops)

    def test_a_branch_out_of_the_code_reads_from_where_it_lands(self):
        # main's jumps into its cold part, where the cold part lies at
        # another distance from main (its section aligned otherwise, as
        # -falign-loops=64 leaves it): the same branch; one to another
        # place in the cold part, or within main, is not.
        def jump(to, cold):
            rel = (to - 0x1005).to_bytes(4, "little", signed=True)
            instruction, = code.decode(b"\xe9" + rel, 0x1000,
                                       spans=[(cold, cold + 0x40, "main.cold")])
            return instruction.placeless

        self.assertEqual(jump(0x3010, 0x3000), "jmp main.cold+0x10")
        self.assertEqual(jump(0x3040, 0x3030), jump(0x3010, 0x3000))
        self.assertNotEqual(jump(0x3020, 0x3000), jump(0x3010, 0x3000))
        self.assertEqual(jump(0x1000, 0x3000), "jmp start+0x0")
        self.assertEqual(jump(0x5000, 0x3000), "jmp start+0x4000")  # lands in no function

    def test_loops_compared_as_normalised_instructions(self):
        for name, (these, those, same) in SEQUENCES.items():
            with self.subTest(name):
                difference = crosscheck.first_difference(code.normalised(decoded(*these)),
                                                         code.normalised(decoded(*those)))
                self.assertEqual(difference is None, same, difference)
        self.assertEqual(code.normalised(decoded(MULSD_XMM0_STACK, MOVSD_INDEXED)),
                         ["mulsd r0, [rsp+disp]", "movsd [r1+r2*8], r0"])


def at(address, mnemonic="nop", target=None, callee=""):
    return code.Instruction(address, mnemonic, target, (), False, callee)


class Regions(unittest.TestCase):
    def test_a_region_is_told_by_control_flow_not_by_address(self):
        # The second region's code lies before the first's, as -O3 may put
        # it: its readings at 2 and 4, the first region's at 0 and 11.
        main = [at(0, "call", callee="GetTickCount"), at(1, "jmp", 10),
                at(2, "call", callee="GetTickCount"), at(3), at(4, "call", callee="GetTickCount"),
                at(5, "ret"),
                at(10), at(11, "call", callee="GetTickCount"), at(12, "jmp", 2)]
        self.assertEqual(code.tick_readings(main), [0, 11, 2, 4])

    def test_readings_control_cannot_pair_stop_the_view(self):
        # A branch that reaches either of two readings: no order to pair by.
        main = [at(0, "call", callee="GetTickCount"), at(1, "je", 4),
                at(2, "call", callee="GetTickCount"), at(3, "ret"),
                at(4, "call", callee="GetTickCount"), at(5, "ret")]
        with self.assertRaisesRegex(ValueError, "cannot be told apart"):
            code.tick_readings(main)


class Layouts(unittest.TestCase):
    def test_a_layout_moves_the_code_and_changes_no_instruction(self):
        # loopbench at -O0 and at -O2, each linked behind 16 and 48 bytes
        binaries = os.environ["LAYOUT_PAIRS"].split(":")
        for near, far in zip(binaries[::2], binaries[1::2]):
            with self.subTest(Path(near).name):
                these, those = code.placement(near), code.placement(far)
                self.assertEqual(these["main"], those["main"])
                self.assertEqual(those["main_address"] - these["main_address"], 32)
                loops = [(this["offset_mod_64"], that["offset_mod_64"])
                         for this, that in zip(these["loops"], those["loops"]) if this]
                self.assertEqual(len(loops), 6, "the six loops of the timed regions")
                for this, that in loops:
                    self.assertEqual((that - this) % 64, 32)

    def test_layouts_that_are_not_the_same_code_stop_the_report(self):
        # Two layouts of one build pass; a build whose "layouts" are -O0 and
        # -O2 code is no layout pair, and the report must not time it as one.
        o0_near, o0_far, o2_near, _ = os.environ["LAYOUT_PAIRS"].split(":")
        with tempfile.TemporaryDirectory() as folder:
            def layout(name, binary):
                place = Path(folder) / name
                place.mkdir()
                for program in ("vecdemo", "loopbench"):  # loopbench stands in for both
                    shutil.copy2(binary, place / program)
                return place
            same = {16: layout("o0-16", o0_near), 48: layout("o0-48", o0_far)}
            summary, _ = main.layouts_of({"o0": same})
            self.assertEqual(summary["o0"]["code_offsets"], [16, 48])
            mixed = {16: same[16], 48: layout("o2-16", o2_near)}
            with self.assertRaisesRegex(RuntimeError, "main differs between the layouts"):
                main.layouts_of({"mixed": mixed})

    def test_the_lessons_pair_is_read_from_the_binaries(self):
        # loopbench at -O2 behind 16 and 48 bytes: its loops sit 32 bytes
        # apart modulo 64, so some loop line crosses a line in one layout
        # and not in the other, or none does; the pair says which.
        _, _, near, far = os.environ["LAYOUT_PAIRS"].split(":")
        with tempfile.TemporaryDirectory() as folder:
            layouts = {}
            for offset, binary in ((16, near), (48, far)):
                (Path(folder) / str(offset)).mkdir()
                shutil.copy2(binary, Path(folder) / str(offset) / "loopbench")
                layouts[offset] = Path(folder) / str(offset)
            pair = building.placement_pair(layouts)
            loops = {offset: code.placement(layouts[offset] / "loopbench")["loops"]
                     for offset in layouts}
        if pair.program is None:
            for place in range(len(loops[16])):
                kinds = {loops[o][place]["crosses_64"] for o in loops if loops[o][place]}
                self.assertLessEqual(len(kinds), 1)
        else:
            self.assertTrue(loops[pair.crossing][pair.place]["crosses_64"])
            self.assertFalse(loops[pair.within][pair.place]["crosses_64"])


if __name__ == "__main__":
    unittest.main()
