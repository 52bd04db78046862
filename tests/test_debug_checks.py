# ctest: platforms apple linux, at once vecdemo 0 loopbench 0 small 2
"""The debug configuration checks every subscript and guards the stack."""
import os
import signal
import subprocess
import unittest

from runner import path, program


def setUpModule():
    configuration = os.environ["BUILD_CONFIGURATION"]
    if configuration != "Debug":
        raise unittest.SkipTest(f"not the Debug configuration: {configuration}")

class DebugChecks(unittest.TestCase):
    def test_index_past_the_end_is_caught(self):
        result = subprocess.run(program("subscript_past_end"), capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, -signal.SIGABRT)
        self.assertIn(os.environ["SUBSCRIPT_CHECK_MESSAGE"], result.stderr)

    def test_programs_carry_the_checks(self):
        for name in ("vecdemo", "loopbench"):
            with self.subTest(name):
                symbols = subprocess.run(["nm", "-C", path(name)], capture_output=True,
                                         text=True, check=True).stdout
                self.assertIn(os.environ["SUBSCRIPT_CHECK_SYMBOL"], symbols, "subscript checks")
                self.assertIn("__stack_chk_fail", symbols, "stack protector")


if __name__ == "__main__":
    unittest.main()
