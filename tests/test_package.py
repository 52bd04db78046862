# ctest: platforms windows apple linux, at once vecdemo 1 loopbench 1 small 0
"""The package a class is handed, made from the build by CPack: unpacked
into a folder of its own, it holds the two programs, the README and the
licence, and the programs run from there and print everything."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from expected import check_loopbench_real_run, check_vecdemo_real_run
from runner import WINDOWS, Run, command_for, finish

SOURCE = Path(__file__).resolve().parent.parent
EXE = ".exe" if WINDOWS else ""
DOCUMENTS = "" if WINDOWS else "share/doc/vector_costs/"
CONTENTS = {f"bin/vecdemo{EXE}", f"bin/loopbench{EXE}", f"{DOCUMENTS}README.md",
            f"{DOCUMENTS}LICENSE"}


class Package(unittest.TestCase):
    def test_programs_run_from_the_unpacked_package(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        subprocess.run([os.environ["CPACK_COMMAND"], "-B", str(folder),
                        "--config", str(Path(os.environ["BUILD_DIR"]) / "CPackConfig.cmake"),
                        "-C", os.environ["BUILD_CONFIGURATION"]],
                       check=True, capture_output=True, timeout=300)
        archive, = [entry for entry in folder.iterdir() if entry.is_file()]
        shutil.unpack_archive(archive, folder / "unpacked")
        top, = (folder / "unpacked").iterdir()

        files = {entry.relative_to(top).as_posix() for entry in top.rglob("*") if entry.is_file()}
        self.assertEqual(files, CONTENTS)
        for document in ("README.md", "LICENSE"):
            self.assertEqual((top / DOCUMENTS / document).read_bytes(),
                             (SOURCE / document).read_bytes())

        vecdemo, loopbench = finish(
            Run(name, command=command_for(top / "bin" / f"{name}{EXE}"), cwd=top)
            for name in ("vecdemo", "loopbench"))
        check_vecdemo_real_run(self, vecdemo)
        check_loopbench_real_run(self, loopbench)


if __name__ == "__main__":
    unittest.main()
