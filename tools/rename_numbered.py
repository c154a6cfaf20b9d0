#!/usr/bin/python3
"""Renames the numbered control and handler names of the original form
(Button27Click, BitBtn1, Panel10Resize, ...) into descriptive C++ names, class
by class, from the map tools/numbered-names.tsv.

The map's columns, tab-separated (lines starting with # are notes):
    scope    old    new    reason
scope is "Class[,Class...]:glob[,glob...]": the classes that own the name and
the files that make them up (globs relative to the tree's root). One old name
may have several rows for several scopes, each with its own new name: the same
BitBtn1 is OK in one dialog and the password eye in another.

What is renamed: an identifier in C++ code (string and character literals
never: they hold the objectNames, the settings keys and the action names, which
keep the control name). In comments only references written as code
(Class::Old, x.Old, x->Old, Old(...)); a bare name in a comment is the control's
name and stays, which keeps the trace comments.

Where: in the scope's own files every hit; in any other file a hit is renamed
when the file names exactly one owning class (or all owning classes give the
same new name), or when the hit itself says its class (Class::Old, or
recv.Old / recv->Old where recv is declared in that file with an owning class).
A name that is unique in the map is renamed in any file ("callers anywhere")
unless --strict. Everything else is reported as ambiguous and left alone.

In any header the line that declares a renamed name gets a trace comment
with the old name (`void acceptSettings();  // BitBtn1Click`), and a member
that is a widget is checked to keep its old name as objectName somewhere in the
scope's files (a string literal holding the old name).

Running it again changes nothing. It prints every change; --dry-run only
prints. Exit code: 0 done, 1 something is ambiguous or unchecked (the
changes are still written unless --dry-run), 2 the map is wrong or gives a
name the scope already uses for something else (nothing is written).
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys

HANDLER_SUFFIXES = ("Click", "DblClick", "TitleClick", "Change", "Resize", "Execute", "Enter", "Leave",
                    "Drop", "DragOver", "Exit", "KeyPress", "CloseUp", "SelectItem", "UnDock")
SOURCE_EXT = (".cpp", ".h", ".hpp", ".cc")
DOC_EXT = (".md",)
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


class Row:
    def __init__(self, lineno, classes, globs, old, new, reason):
        self.lineno, self.classes, self.globs = lineno, classes, globs
        self.old, self.new, self.reason = old, new, reason
        self.files = set()


def read_map(path):
    rows, errors = [], []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4:
                errors.append(f"{path}:{n}: {len(cols)} columns, 4 wanted")
                continue
            scope, old, new, reason = (c.strip() for c in cols)
            if ":" not in scope:
                errors.append(f"{path}:{n}: scope '{scope}' lacks 'Class:glob'")
                continue
            cls, globs = scope.split(":", 1)
            classes = [c.strip() for c in cls.split(",") if c.strip()]
            globs = [g.strip() for g in globs.split(",") if g.strip()]
            for name in (old, new):
                if not IDENT.fullmatch(name):
                    errors.append(f"{path}:{n}: '{name}' is not an identifier")
            if not classes or not globs or not reason:
                errors.append(f"{path}:{n}: empty scope or reason")
            rows.append(Row(n, classes, globs, old, new, reason))
    by_scope = {}
    for r in rows:
        key = (tuple(r.classes), r.old)
        if key in by_scope and by_scope[key].new != r.new:
            errors.append(f"{path}:{r.lineno}: {r.old} in {','.join(r.classes)} mapped twice")
        by_scope[key] = r
    # A new name that is some row's old name would make a second run rename again.
    olds = {r.old for r in rows}
    for r in rows:
        if r.new in olds:
            errors.append(f"{path}:{r.lineno}: new name {r.new} is an old name too")
    return rows, errors


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True, check=True).stdout
        files = out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for d, dirs, names in os.walk(root):
            dirs[:] = [x for x in dirs if not x.startswith(".") and not x.startswith("build")]
            files += [os.path.relpath(os.path.join(d, x), root) for x in names]
    return sorted(f for f in files if f.endswith(SOURCE_EXT + DOC_EXT))


def scan(text):
    """Yields (start, end, word, where) for every identifier; where is 'code' or
    'comment'. String and character literals (raw ones too) are skipped."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for m in IDENT.finditer(text, i, j):
                yield m.start(), m.end(), m.group(), "comment"
            i = j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for m in IDENT.finditer(text, i, j):
                yield m.start(), m.end(), m.group(), "comment"
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c.isalpha() or c == "_":
            m = IDENT.match(text, i)
            word = m.group()
            if text.startswith('"', m.end()) and re.fullmatch(r"(u8|u|U|L)?R", word):
                k = text.find("(", m.end())
                delim = text[m.end() + 1:k]
                close = text.find(")" + delim + '"', k)
                i = n if close < 0 else close + len(delim) + 2
                continue
            if text.startswith('"', m.end()) and word in ("u8", "u", "U", "L"):
                i = m.end()
                continue
            yield m.start(), m.end(), word, "code"
            i = m.end()
        elif c.isdigit():
            m = re.compile(r"[0-9A-Za-z_.']+").match(text, i)
            i = m.end()
        else:
            i += 1


def literal_strings(text):
    return set(re.findall(r'"((?:[^"\\\n]|\\.)*)"', text))


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def qualifier(text, start):
    """The class written before ::Old, or the receiver before .Old / ->Old."""
    before = text[max(0, start - 200):start]
    m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*::\s*$", before)
    if m:
        return "class", m.group(1)
    m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*(?:\.|->)\s*$", before)
    if m:
        return "recv", m.group(1)
    if re.search(r"(\.|->)\s*$", before):
        return "expr", None
    return None, None


def receiver_classes(text, recv, classes):
    """Owning classes that the file declares recv with (on one line)."""
    found = set()
    for cls in classes:
        pat = re.compile(r"\b" + re.escape(cls) + r"\b[^;\n]*?[\s*&(,]" + re.escape(recv) + r"\b")
        pat2 = re.compile(r"\b" + re.escape(recv) + r"\s*=[^;\n]*\b" + re.escape(cls) + r"\b")
        if pat.search(text) or pat2.search(text):
            found.add(cls)
    return found


def is_code_reference(text, start, end):
    before = text[max(0, start - 3):start]
    after = text[end:end + 1]
    return before.endswith("::") or before.endswith(".") or before.endswith("->") or after == "("


def declaration_at(text, start):
    """Whether the identifier at start declares a name (member or function):
    it follows a type (`void `, `QLineEdit *`, `QList<X> `) or a comma of a
    declarator list on its own line."""
    ls = text.rfind("\n", 0, start) + 1
    head = text[ls:start]
    if not head.strip() or re.search(r"(\.|->|::)\s*$", head):
        return False
    if re.search(r"\b(return|new|delete|else|case)\s*$", head):
        return False
    if head.count("(") != head.count(")") or head.count("{") != head.count("}"):
        return False   # an argument or a use inside an inline body
    return bool(re.search(r"([A-Za-z_0-9>]\s+|[*&]\s*|,\s*[*&]?\s*)$", head))


class Renamer:
    def __init__(self, root, rows, strict):
        self.root, self.rows, self.strict = root, rows, strict
        self.by_old = {}
        for r in rows:
            self.by_old.setdefault(r.old, []).append(r)
        self.changes, self.ambiguous, self.warnings = [], [], []

    def resolve_scopes(self, files):
        for r in self.rows:
            r.files = {f for f in files for g in r.globs if fnmatch.fnmatch(f, g)}
            if not r.files:
                self.warnings.append(f"map line {r.lineno}: no file matches {','.join(r.globs)} ({r.old})")

    def companion(self, path):
        """The header beside a source file: members are declared there."""
        base, ext = os.path.splitext(path)
        if ext == ".h":
            return ""
        try:
            with open(os.path.join(self.root, base + ".h"), encoding="utf-8", errors="surrogateescape") as f:
                return "\n" + f.read()
        except OSError:
            return ""

    def collisions(self):
        """New names that the scope's files already use for something else:
        renaming into them would merge two things. A use is ours when a
        header of the scope declares the new name beside a trace comment
        holding the old one (a tree the map was applied to before)."""
        found = []
        texts = {}
        for r in self.rows:
            code_words = set()
            for f in sorted(r.files):
                if f not in texts:
                    with open(os.path.join(self.root, f), encoding="utf-8", errors="surrogateescape") as fh:
                        texts[f] = fh.read()
                code_words |= {w for _, _, w, where in scan(texts[f]) if where == "code"}
            if r.new not in code_words or r.old not in code_words:
                continue
            traced = re.compile(r"\b" + re.escape(r.new) + r"\b.*//.*\b" + re.escape(r.old) + r"\b")
            if any(f.endswith(".h") and traced.search(texts[f]) for f in r.files):
                continue
            found.append(f"map line {r.lineno}: {r.new} (for {r.old}) is already used in {', '.join(sorted(r.files))}")
        return found

    def choose(self, path, text, start, end, old, where):
        """The new name for this hit, or None (left alone), or 'AMBIGUOUS'."""
        cands = self.by_old[old]
        news = {r.new for r in cands}
        kind, q = qualifier(text, start)
        if kind == "class":
            owned = [r for r in cands if q in r.classes]
            if owned:
                return owned[0].new
        home = [r for r in cands if path in r.files]
        if kind == "recv":
            decl = [r for r in cands if receiver_classes(text + self.companion(path), q, r.classes)]
            if len({r.new for r in decl}) == 1:
                return decl[0].new
        if home:
            if len({r.new for r in home}) == 1:
                return home[0].new
            return "AMBIGUOUS"
        named = [r for r in cands if any(re.search(r"\b" + re.escape(c) + r"\b", text) for c in r.classes)]
        if named and len({r.new for r in named}) == 1:
            return named[0].new
        if len(named) > 1:
            return "AMBIGUOUS"
        if len(news) == 1 and not self.strict:
            return cands[0].new
        return "AMBIGUOUS" if len(news) > 1 else None

    def run_file(self, path):
        full = os.path.join(self.root, path)
        with open(full, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        doc = path.endswith(DOC_EXT)
        edits = []   # (start, end, new, old)
        if doc:
            # In documents only Class::Old written as code.
            for m in re.finditer(r"\b([A-Za-z_][A-Za-z_0-9]*)::([A-Za-z_][A-Za-z_0-9]*)\b", text):
                for r in self.by_old.get(m.group(2), []):
                    if m.group(1) in r.classes:
                        edits.append((m.start(2), m.end(2), r.new, r.old))
                        break
        else:
            for start, end, word, where in scan(text):
                if word not in self.by_old:
                    continue
                if where == "comment" and not is_code_reference(text, start, end):
                    continue
                new = self.choose(path, text, start, end, word, where)
                if new == "AMBIGUOUS":
                    owners = sorted({c for r in self.by_old[word] for c in r.classes})
                    self.ambiguous.append(f"{path}:{line_of(text, start)}: {word} (owners: {', '.join(owners)})")
                elif new:
                    edits.append((start, end, new, word))
        if not edits:
            return
        traces = self.trace_comments(path, text, edits)
        out, last = [], 0
        for start, end, new, old in sorted(edits):
            out.append(text[last:start])
            out.append(new)
            last = end
            self.changes.append(f"{path}:{line_of(text, start)}: {old} -> {new}")
        out.append(text[last:])
        text = "".join(out)
        text = self.add_traces(text, traces)
        with open(full, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)

    def trace_comments(self, path, text, edits):
        """Lines (1-based, counted before the edit) of a header that declare
        renamed names, with the old names they declare. Any header: a member
        that moved out of its scope's files keeps its trace too."""
        if not path.endswith((".h", ".hpp")):
            return {}
        lines = {}
        for start, end, new, old in edits:
            if declaration_at(text, start):
                lines.setdefault(line_of(text, start), []).append(old)
        return lines

    def add_traces(self, text, traces):
        if not traces:
            return text
        lines = text.split("\n")
        for n, olds in traces.items():
            line = lines[n - 1]
            names = ", ".join(dict.fromkeys(olds))
            m = re.search(r"\s*//\s?(.*)$", line)
            if m and not _inside_string(line, m.start()):
                rest = m.group(1)
                code = line[:m.start()].rstrip()
                lines[n - 1] = f"{code}  // {names}: {rest}" if rest else f"{code}  // {names}"
            else:
                lines[n - 1] = f"{line.rstrip()}  // {names}"
        return "\n".join(lines)

    def check_object_names(self, texts):
        """A member widget keeps its old name as objectName: some file of the
        scope (or of a scope giving the same new name, for the window's
        handles on another class's widgets) holds the old name as a string."""
        for r in self.rows:
            if r.old.endswith(HANDLER_SUFFIXES):
                continue
            strings, decl_is_widget = set(), False
            for f in r.files:
                if f.endswith(".h") and widget_member(texts.get(f, ""), r.new):
                    decl_is_widget = True
            kin = [k for k in self.rows if set(k.classes) & set(r.classes)]
            for f in {f for k in kin for f in k.files}:
                strings |= literal_strings(texts.get(f, ""))
            if decl_is_widget and r.old not in strings and not any(s.startswith(r.old) and "%" in s for s in strings):
                self.warnings.append(f"{','.join(r.classes)}::{r.new} ({r.old}): widget without the objectName \"{r.old}\"")


def widget_member(text, name):
    """Whether the header declares `name` as a pointer to a Qt widget type,
    alone or in a declarator list (`QLabel *a = nullptr, *name = nullptr;`)."""
    for m in re.finditer(r"[*&]\s*" + re.escape(name) + r"\b", text):
        start = max(text.rfind(";", 0, m.start()), text.rfind("{", 0, m.start()), text.rfind("}", 0, m.start())) + 1
        stmt = re.sub(r"//[^\n]*", "", text[start:m.start() + 1])
        t = re.match(r"\s*(?:public:|private:|protected:)?\s*(Q[A-Z]\w*)\s*\*", stmt)
        if t and "(" not in stmt and t.group(1) not in NOT_WIDGETS:
            return True
    return False


NOT_WIDGETS = {"QButtonGroup", "QAction", "QTimer", "QObject"}


def _inside_string(line, pos):
    return line.count('"', 0, pos) % 2 == 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--map", default=None, help="the map (default: tools/numbered-names.tsv under the root)")
    ap.add_argument("--dry-run", action="store_true", help="print what would change, write nothing")
    ap.add_argument("--strict", action="store_true", help="no renaming of unique names outside their scopes and callers")
    ap.add_argument("files", nargs="*", help="only these files (relative to the root)")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    rows, errors = read_map(a.map or os.path.join(root, "tools", "numbered-names.tsv"))
    for e in errors:
        print("map:", e, file=sys.stderr)
    if errors:
        return 2
    files = tracked_files(root)
    r = Renamer(root, rows, a.strict)
    r.resolve_scopes(files)
    clashes = r.collisions()
    for c in clashes:
        print("map:", c, file=sys.stderr)
    if clashes:
        return 2
    for path in (a.files or files):
        if not os.path.exists(os.path.join(root, path)):
            continue
        if a.dry_run:
            full = os.path.join(root, path)
            with open(full, encoding="utf-8", errors="surrogateescape") as f:
                before = f.read()
            r.run_file(path)
            with open(full, encoding="utf-8", errors="surrogateescape") as f:
                after = f.read()
            if after != before:
                with open(full, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(before)
        else:
            r.run_file(path)
    texts = {}
    for f in {f for row in rows for f in row.files if os.path.exists(os.path.join(root, f))}:
        with open(os.path.join(root, f), encoding="utf-8", errors="surrogateescape") as fh:
            texts[f] = fh.read()
    if not a.dry_run:
        r.check_object_names(texts)
    for c in r.changes:
        print("renamed", c)
    for x in r.ambiguous:
        print("ambiguous", x)
    for w in r.warnings:
        print("warning", w)
    print(f"{len(r.changes)} renamed, {len(r.ambiguous)} ambiguous, {len(r.warnings)} warnings"
          + (" (dry run: nothing written)" if a.dry_run else ""))
    return 1 if r.ambiguous or r.warnings else 0


if __name__ == "__main__":
    sys.exit(main())
