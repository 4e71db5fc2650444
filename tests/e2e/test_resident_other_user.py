"""End-to-end test: another user cannot remove a resident copy. Needs root,
to run the other user's command; skipped otherwise.

    python3 test_resident_other_user.py --viewer build/tomelark --builder build/tomelark-build
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_resident  # noqa: E402
import tmuxscreen  # noqa: E402

ARGS = None


class OtherUser(test_resident.ResidentCase):
    @classmethod
    def setUpClass(cls):
        test_resident.ARGS = ARGS
        super().setUpClass()

    def test_remove_from_another_user_refused(self):
        prefix = tmuxscreen.nobody_prefix()
        if not prefix:
            self.skipTest("needs root and a way to run a program as another user")
        s = self.shell()
        self.install(s)
        # Even pointed at this user's folder, the other user finds no copy.
        line = "XDG_RUNTIME_DIR=%s %s ./doc /R" % (self.runtime, " ".join(prefix))
        self.run_line(s, line, "Tomelark viewer not installed.")
        self.wait_prompt(s)
        self.assertEqual(len(os.listdir(self.runtime + "/tomelark")), 1)
        self.pop_up(s, "4) - Exit Program")
        s.send_keys("Escape")
        self.wait_prompt(s)


if __name__ == "__main__":
    tmuxscreen.run_tests(globals())
