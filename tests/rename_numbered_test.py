#!/usr/bin/python3
"""The renaming of numbered control names renames per class, leaves strings,
control names in comments and unrelated words alone, says where it cannot
decide, marks declarations with the old name and changes nothing when run
again. Each case is a small tree written to a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "rename_numbered.py")

MAP = (
    "DlgA:ui/DlgA.*\tBitBtn1\tokButton\tOK\n"
    "DlgA:ui/DlgA.*\tBitBtn1Click\tacceptChoice\tOK\n"
    "DlgB:ui/DlgB.*\tBitBtn1\tcloseButton\t閉じる\n"
    "DlgB:ui/DlgB.*\tBitBtn1Click\tcloseDialog\t閉じる\n"
    "Panel:ui/Panel.*\tButton27Click\teditListExternally\t規定のアプリで編集\n"
)

TREE = {
    "ui/DlgA.h": "class DlgA {\npublic:\n    void BitBtn1Click();   // OK\n"
                 "    QPushButton *BitBtn1 = nullptr, *BitBtn10 = nullptr;\n};\n",
    "ui/DlgA.cpp": '#include "DlgA.h"\nDlgA::DlgA() {\n    BitBtn1 = new QPushButton("OK");\n'
                   '    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));\n'
                   '    const char *raw = R"(BitBtn1Click)";\n'
                   "    // BitBtn1 is the dialog's OK; BitBtn1Click() keeps the choice.\n}\n"
                   "void DlgA::BitBtn1Click() { xBitBtn1 = BitBtn10; }\n",
    "ui/DlgB.h": "class DlgB {\npublic:\n    void BitBtn1Click();\n    QPushButton *BitBtn1 = nullptr;\n};\n",
    "ui/DlgB.cpp": '#include "DlgB.h"\nDlgB::DlgB() { BitBtn1 = new QPushButton("閉じる"); }\n'
                   "void DlgB::BitBtn1Click() {}\n",
    "ui/Panel.h": "class Panel {\npublic:\n    void Button27Click();\n};\n",
    "ui/Panel.cpp": "void Panel::Button27Click() {}\n",
    "tests/tst_a.cpp": '#include "DlgA.h"\nvoid t() { DlgA d; d.BitBtn1Click(); QCOMPARE(d.BitBtn1->text(), "OK"); }\n',
    "tests/tst_both.cpp": '#include "DlgA.h"\n#include "DlgB.h"\n'
                         "void t() { DlgA a; DlgB b; a.BitBtn1Click(); b.BitBtn1->click();\n"
                         "    auto *w = find(); w->BitBtn1Click(); }\n",
    "tests/tst_far.cpp": "void t(Owner &o) { o.panel()->Button27Click(); }\n",
    # A handler that moved into a class the map does not list.
    "logic/Moved.h": "class Moved {\npublic:\n    void Button27Click();   // 規定のアプリで編集\n};\n",
}


def run(root, *args):
    p = subprocess.run([sys.executable, TOOL, "--root", root, "--map", os.path.join(root, "map.tsv"), *args],
                       capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


class RenameNumbered(unittest.TestCase):
    def make(self, tree=TREE, mapping=MAP):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for path, text in dict(tree, **{"map.tsv": mapping}).items():
            full = os.path.join(d.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return d.name

    def test_each_class_gets_its_own_name(self):
        root = self.make()
        run(root)
        a, b = read(root, "ui/DlgA.cpp"), read(root, "ui/DlgB.cpp")
        self.assertIn("okButton = new", a)
        self.assertIn("void DlgA::acceptChoice()", a)
        self.assertIn("closeButton = new", b)
        self.assertIn("void DlgB::closeDialog()", b)
        self.assertIn("d.acceptChoice(); QCOMPARE(d.okButton->text()", read(root, "tests/tst_a.cpp"))

    def test_strings_control_names_and_longer_words_stay(self):
        root = self.make()
        run(root)
        a = read(root, "ui/DlgA.cpp")
        for kept in ('setObjectName(QStringLiteral("BitBtn1"))', 'R"(BitBtn1Click)"', "xBitBtn1 = BitBtn10",
                     "// BitBtn1 is the dialog's OK"):
            self.assertIn(kept, a)
        # A call written in a comment is code and follows the rename.
        self.assertIn("acceptChoice() keeps the choice", a)

    def test_declarations_keep_the_old_name_beside_them(self):
        root = self.make()
        run(root)
        h = read(root, "ui/DlgA.h")
        self.assertIn("void acceptChoice();  // BitBtn1Click: OK", h)
        self.assertIn("QPushButton *okButton = nullptr, *BitBtn10 = nullptr;  // BitBtn1", h)
        self.assertIn("void editListExternally();  // Button27Click", read(root, "ui/Panel.h"))
        self.assertIn("void editListExternally();  // Button27Click: 規定のアプリで編集", read(root, "logic/Moved.h"))

    def test_undecidable_hits_are_reported_and_left(self):
        root = self.make()
        code, out = run(root)
        both = read(root, "tests/tst_both.cpp")
        # Receivers declared with their class are decided...
        self.assertIn("a.acceptChoice(); b.closeButton->click();", both)
        # ...one that is not is named, with its line, and left as it was.
        self.assertIn("w->BitBtn1Click()", both)
        self.assertIn("ambiguous tests/tst_both.cpp:4: BitBtn1Click (owners: DlgA, DlgB)", out)
        self.assertEqual(code, 1)

    def test_unique_handlers_are_renamed_in_any_caller_unless_strict(self):
        root = self.make()
        run(root, "--strict")
        self.assertIn("Button27Click", read(root, "tests/tst_far.cpp"))
        run(root)
        self.assertIn("o.panel()->editListExternally()", read(root, "tests/tst_far.cpp"))

    def test_a_second_run_changes_nothing(self):
        root = self.make()
        run(root)
        before = {p: read(root, p) for p in TREE}
        code, out = run(root)
        self.assertEqual({p: read(root, p) for p in TREE}, before)
        self.assertIn("0 renamed", out)

    def test_dry_run_writes_nothing_and_says_what_it_would_do(self):
        root = self.make()
        code, out = run(root, "--dry-run")
        self.assertEqual({p: read(root, p) for p in TREE}, TREE)
        self.assertIn("renamed ui/DlgA.cpp:3: BitBtn1 -> okButton", out)

    def test_a_widget_without_its_old_objectname_is_named(self):
        root = self.make()
        code, out = run(root)
        self.assertIn('DlgB::closeButton (BitBtn1): widget without the objectName "BitBtn1"', out)
        self.assertNotIn("DlgA::okButton", out)

    def test_a_name_the_class_already_uses_stops_before_anything_changes(self):
        tree = dict(TREE)
        tree["ui/Panel.cpp"] = ("void Panel::Button27Click() { editListExternally(path()); }\n"
                                "bool Panel::editListExternally(const QString &p) { return open(p); }\n")
        root = self.make(tree)
        code, out = run(root)
        self.assertEqual(code, 2)
        self.assertIn("editListExternally (for Button27Click) is already used in ui/Panel.cpp", out)
        self.assertEqual({p: read(root, p) for p in tree}, tree)

    def test_a_wrong_map_stops_before_anything_changes(self):
        for bad, why in (("DlgA:ui/DlgA.*\tBitBtn1\tok Button\tOK\n", "is not an identifier"),
                         ("ui/DlgA.*\tBitBtn1\tokButton\tOK\n", "lacks 'Class:glob'"),
                         ("DlgA:ui/DlgA.*\tBitBtn1\tButton27Click\tOK\n" + MAP.split("\n")[4] + "\n",
                          "is an old name too")):
            with self.subTest(why=why):
                root = self.make(mapping=bad)
                code, out = run(root)
                self.assertEqual(code, 2)
                self.assertIn(why, out)
                self.assertEqual(read(root, "ui/DlgA.cpp"), TREE["ui/DlgA.cpp"])


if __name__ == "__main__":
    unittest.main()
