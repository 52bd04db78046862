# ctest: platforms mingw-objdump, at once vecdemo 0 loopbench 0 small 0
"""The Windows build calls the real Windows interfaces and needs no DLL
beyond those of the system."""
import os
import re
import subprocess
import unittest

from runner import path

SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}

# name: (DLL, function) pairs that each program must import
REAL_INTERFACES = {
    "vecdemo": [("kernel32.dll", "GetTickCount"), ("msvcrt.dll", "system")],
    "loopbench": [("kernel32.dll", "GetTickCount")],
}


def imports(program):
    """Maps each DLL that a program imports from to the names it imports."""
    dump = subprocess.run([os.environ["OBJDUMP"], "-p", path(program)],
                          capture_output=True, text=True, check=True).stdout
    table = {}
    for block in dump.split("DLL Name: ")[1:]:
        dll, _, entries = block.partition("\n")
        table[dll.strip().lower()] = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", entries,
                                                    re.MULTILINE))
    return table


class Imports(unittest.TestCase):
    def test_programs(self):
        for name, interfaces in REAL_INTERFACES.items():
            with self.subTest(name):
                table = imports(name)
                self.assertLessEqual(set(table), SYSTEM_DLLS, "statically linked")
                for dll, function in interfaces:
                    self.assertIn(function, table.get(dll, set()), dll)


if __name__ == "__main__":
    unittest.main()
