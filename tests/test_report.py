"""How the report (tools/report.py) reads the programs' output."""
import importlib.util
import unittest
from pathlib import Path

location = Path(__file__).resolve().parent.parent / "tools" / "report.py"
loader = importlib.util.spec_from_file_location("report", location)
report = importlib.util.module_from_spec(loader)
loader.loader.exec_module(report)

OUTPUT = (
    "capacity: 0\n"
    "push_back - first run   :   elapsed = 2310 ms \n"
    "capacity: 134217728\n"
    "for (size_t it = 0; it < no_it; ++it)  :   elapsed = 1.23457e+06 ms \n"
    "for (size_t it = 0; it < no_it; ++it)  :   elapsed = 0 ms \r\n"
    "\n========================================================\n"
    "vec     : size = 10000  capacity = 10000\n"
    "for (auto p : vec)  :   elapsed = -4.29497e+09 ms \n"
    "it = 3\t   1\n"
    "Press any key to continue . . . \n"
)


class Parsing(unittest.TestCase):
    def test_timed_lines_in_order(self):
        self.assertEqual(report.parse_elapsed(OUTPUT), [
            ("push_back - first run", 2310.0),
            ("for (size_t it = 0; it < no_it; ++it)", 1234570.0),
            ("for (size_t it = 0; it < no_it; ++it)", 0.0),
            ("for (auto p : vec)", -4294970000.0),
        ])

    def test_a_repeated_label_is_told_apart_by_its_place(self):
        label = "for (size_t it = 0; it < no_it; ++it)"
        self.assertEqual(report.row_name("loopbench", 1, label), label + " (cached count)")
        self.assertEqual(report.row_name("loopbench", 2, label), label + " (raw pointer)")
        self.assertEqual(report.row_name("vecdemo", 0, "push_back - first run"),
                         "push_back - first run")


if __name__ == "__main__":
    unittest.main()
