"""The calculator under an address-space limit (ulimit -v): every limit
that can hold a computation runs it, with the right digits."""

import os
import re
import resource
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import EMULATOR, Calculator  # noqa: E402

MB = 1 << 20


def checksum(out):
    m = re.search(r"\nChecksum : ([0-9a-f]{8})\n", out)
    return m.group(1) if m else None


@unittest.skipIf(EMULATOR, "the emulator itself needs more address space than the limits leave")
class AddressSpaceLimitTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def run_limited(self, args, megabytes, timeout=120):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (megabytes * MB, megabytes * MB))
        return self.calc.run(args, preexec_fn=limit, timeout=timeout)

    def test_pi_million_under_every_limit(self):
        args = ["1mi", "-stats", "-checksum"]
        o, _, _ = self.calc.run(args)
        want = checksum(o)
        self.assertIsNotNone(want, o)
        for megabytes in (64, 96, 140, 145, 150, 256, 1024):
            with self.subTest(megabytes=megabytes):
                o, e, code = self.run_limited(args, megabytes)
                self.assertEqual((e, code), ("", 0))
                self.assertRegex(o, r"\no [0-9.]+ [GMK]B of memory available\n")
                self.assertEqual(checksum(o), want)

    def test_pi_sixteen_million_under_a_limit_near_its_peak(self):
        o, e, code = self.run_limited(["16mi", "-stats"], 224, timeout=500)
        self.assertEqual((e, code), ("", 0))
        self.assertIn("Total time : ", o)


if __name__ == "__main__":
    unittest.main()
