# ctest: platforms linux, at once vecdemo 0 loopbench 0 small 1
"""The project's flags reach only the targets that link them: the
libraries preloaded into the programs (the tests' seams, the report's probe,
the host brackets) stand between a program and its libraries, and build
with none of the flags the programs build with, as the build's own
commands show. Every C++ target shares two: the standard library's choice
(libc++), since they all live in the programs' process, and ISO C++ without
the GNU extensions, the language the whole project is written in."""
import os
import subprocess
import unittest

SHARED = ("-stdlib=", "-std=")
# Each preloaded library's targets, and the flags they set themselves.
PRELOADED = {"counter_probe": (), "seam_scripted": (), "host_brackets": (),
             "host_bracket_kernel": ("-O2",), "host_brackets_slowed": ("-O2",)}


def compile_flags(target):
    """The options of each of the target's compile commands, as Ninja runs them."""
    commands = subprocess.run(["ninja", "-C", os.environ["BUILD_DIR"], "-t", "commands", target],
                              capture_output=True, text=True, check=True).stdout
    return [set(word for word in line.split()[1:] if word.startswith(("-O", "-g", "-D", "-f",
                                                                          "-W", "-std", "-s")))
            for line in commands.splitlines() if " -c " in line and "-o " in line]


class BuildFlags(unittest.TestCase):
    def test_the_preloaded_libraries_build_without_the_programs_flags(self):
        program = set().union(*compile_flags("vecdemo"))
        self.assertTrue(any(flag.startswith(("-O", "-W")) for flag in program), program)
        for target, own in PRELOADED.items():
            with self.subTest(target):
                commands = compile_flags(target)
                self.assertTrue(commands, f"no compile command for {target}")
                for flags in commands:
                    leaked = {flag for flag in flags & program
                              if not flag.startswith(SHARED) and flag not in own}
                    self.assertEqual(leaked, set())


if __name__ == "__main__":
    unittest.main()
