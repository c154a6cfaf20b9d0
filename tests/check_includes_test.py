#!/usr/bin/python3
"""The include check catches an include up or across the floors, and lets the
allowed ones through. Each case is a small tree written to a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check_includes.py")

BASE = {
    "core/TextCodec.h": "",
    "settings/IniFile.h": '#include "TextCodec.h"\n',
    "store/TDm_Ldb.h": '#include "IniFile.h"\n',
    "attach/GpgRunner.h": "",
    "intake/MimeReader.h": '#include "GpgRunner.h"\n',
    "intake/ui/HtmlView.h": '#include "MimeReader.h"\n',
    "search/Search.h": "",
    "send/SmtpMail.h": '#include "MimeReader.h"\n',
    "send/ui/TMailSenderView.h": '#include "SmtpMail.h"\n#include "HtmlView.h"\n',
    "app/StartUp.h": "",
    "app/main.cpp": '#include "StartUp.h"\n#include "TFrmQuernal.h"\n',
    "app/ui/TFrmQuernal.h": '#include "TMailSenderView.h"\n#include "StartUp.h"\n',
    "cli/cli_main.cpp": '#include "StartUp.h"\n#include "SmtpMail.h"\n',
    "tests/tst_x.cpp": '#include "TFrmQuernal.h"\n',
    "bench/bench_x.cpp": '#include "SmtpMail.h"\n',
}


class IncludeFloors(unittest.TestCase):
    def run_check(self, extra):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**BASE, **extra}.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)

    def test_allowed_tree_passes(self):
        r = self.run_check({})
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_faults_are_named(self):
        cases = [
            ("a subsystem climbs into app", "send/AddressList.cpp", '#include "StartUp.h"\n', "app/StartUp.h"),
            ("a widget climbs into the window", "send/ui/Panel.cpp", '#include "TFrmQuernal.h"\n', "app/ui/TFrmQuernal.h"),
            ("the ground floor climbs", "core/Foo.cpp", '#include "IniFile.h"\n', "settings/IniFile.h"),
            ("across one floor", "store/Foo.cpp", '#include "GpgRunner.h"\n', "attach/GpgRunner.h"),
            ("logic includes widgets", "intake/Foo.cpp", '#include "HtmlView.h"\n', "intake/ui/HtmlView.h"),
            ("a lower widget room climbs", "intake/ui/Foo.cpp", '#include "TMailSenderView.h"\n', "send/ui/TMailSenderView.h"),
            ("the command line includes the window", "cli/cli_x.cpp", '#include "TFrmQuernal.h"\n', "app/ui/TFrmQuernal.h"),
            ("a benchmark includes the window", "bench/bench_y.cpp", '#include "TFrmQuernal.h"\n', "app/ui/TFrmQuernal.h"),
            ("the program includes a test", "store/Foo.cpp", '#include "Helper.h"\n', "tests/support/Helper.h"),
            ("a header name twice", "intake/TextCodec.h", "", "also used by core/TextCodec.h"),
        ]
        for what, rel, text, named in cases:
            with self.subTest(what):
                extra = {rel: text, "tests/support/Helper.h": ""}
                r = self.run_check(extra)
                self.assertEqual(r.returncode, 1, what)
                self.assertIn(named, r.stdout, what)

    def test_source_tree_passes(self):
        root = os.path.join(os.path.dirname(CHECK), "..")
        r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
