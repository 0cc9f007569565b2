"""run.sh from outside the project: it sets up and builds through the
project's own scripts wherever it is called from, and runs the calculator
in the caller's directory, so that a relative destination lands there.

The project here is a copy of run.sh beside stub scripts and a stub
calculator; nothing is installed or built."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The setup stub and the calculator name themselves and their arguments, one
# per line, and the calculator its working directory too. run.sh keeps the
# build's output to itself unless the build fails, so the build stub leaves
# its arguments in the file "built" of the project, and fails when the
# project holds a file named "broken".
STUBS = {
    "scripts/setup.sh": '#!/bin/sh\nprintf "%s\\n" setup "$@" >&2\n',
    "scripts/build.sh": '#!/bin/sh\ncd "$(dirname "$0")/.." && echo "$@" > built\n'
                        '[ ! -e broken ] || { echo "compiler says no"; exit 1; }\n',
    "build/x64/bin/vxn64": '#!/bin/sh\nprintf "%s\\n" vxn64 "$(pwd -P)" "$@"\n',
}


def make_tree(base):
    """A project with a blank in its name, as a user's folder may have."""
    tree = os.path.join(base, "my project")
    for name, text in STUBS.items():
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        os.chmod(path, stat.S_IRWXU)
    shutil.copy2(os.path.join(ROOT, "run.sh"), tree)
    return tree


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="vxn_run_"))
        self.tree = make_tree(self.base)
        self.elsewhere = os.path.join(self.base, "elsewhere")
        os.mkdir(self.elsewhere)

    def tearDown(self):
        shutil.rmtree(self.base)

    def run_script(self, script, args, cwd):
        r = subprocess.run(["bash", script] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return r.stdout.decode(), r.stderr.decode(), r.returncode

    def test_calculator_runs_where_the_caller_is(self):
        # (caller's directory, how it names run.sh, arguments, what vxn64 gets)
        cases = [
            (self.elsewhere, "../my project/run.sh", ["1000", "rel.txt"], ["1000", "rel.txt"]),
            (self.elsewhere, os.path.join(self.tree, "run.sh"), ["5t", "-exp"], ["5t", "-exp"]),
            (self.elsewhere, "../my project/run.sh", [], ["1mi"]),
            (self.tree, "./run.sh", ["1000", "out dir/a b.txt"], ["1000", "out dir/a b.txt"]),
        ]
        for cwd, script, args, passed in cases:
            with self.subTest(cwd=cwd, script=script, args=args):
                out, err, code = self.run_script(script, args, cwd)
                self.assertEqual(code, 0, err)
                self.assertEqual(out.splitlines(), ["vxn64", cwd] + passed)
                self.assertEqual(err, "setup\n")
                with open(os.path.join(self.tree, "built"), encoding="ascii") as f:
                    self.assertEqual(f.read(), "programs\n")

    def test_failed_build_runs_no_calculator(self):
        open(os.path.join(self.tree, "broken"), "w").close()
        out, err, code = self.run_script("../my project/run.sh", ["1000"], self.elsewhere)
        self.assertEqual((out, code), ("", 1))
        self.assertIn("compiler says no\n", err)
        self.assertTrue(err.endswith("run.sh: the build failed (the compiler's output is above)\n"),
                        err)


if __name__ == "__main__":
    unittest.main()
