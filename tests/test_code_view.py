"""The report's code view (tools/vector_report/code.py) on a program built
for it, and on the names objdump gives the functions a loop calls."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

from vector_report import code  # noqa: E402

# objdump's operand of a call: the name the view gives it
CALLEES = {
    "37fa <std::vector<double, std::allocator<double> >::operator[](unsigned long)>":
        "operator[]",
    "37d6 <std::vector<double, std::allocator<double> >::size() const>": "size",
    "3a10 <bool __gnu_cxx::operator!=<double*, std::vector<double, std::allocator<double> > >"
    "(__gnu_cxx::__normal_iterator<double*, std::vector<double, std::allocator<double> > > "
    "const&, __gnu_cxx::__normal_iterator<double*, std::vector<double, std::allocator<double> "
    "> > const&)>": "operator!=",
    "2240 <std::basic_ostream<char, std::char_traits<char> >& std::operator<< "
    "<std::char_traits<char> >(std::basic_ostream<char, std::char_traits<char> >&, char const*)"
    "@plt>": "operator<<",
    "5800 <GetTickCount()>": "GetTickCount",
    "*%rax": "an indirect call",
}


class CodeView(unittest.TestCase):
    def test_names_of_callees(self):
        for operand, name in CALLEES.items():
            with self.subTest(name):
                self.assertEqual(code.callee(operand), name)

    def test_regions_of_a_small_program(self):
        calling, packed, without_loop = code.regions(os.environ["CODE_VIEW_FIXTURE"])
        self.assertEqual(calling["calls"].get("next"), 1, calling)
        self.assertFalse(calling["packed"])
        self.assertEqual((packed["calls_per_element"], packed["packed"]), (0, True), packed)
        self.assertIsNone(without_loop)


if __name__ == "__main__":
    unittest.main()
