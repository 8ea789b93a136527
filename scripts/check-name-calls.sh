#!/usr/bin/env bash
# Lists every call in framework/, config/ and tools/ (outside framework/platform/) that reaches the
# file system by a name, and fails on any that scripts/name-calls.allow does not carry: below the
# roots every name goes through the platform layer's resolver, from a descriptor, so a name call
# anywhere else is a way around it. Text-based, and fast: comments and string literals are skipped;
# an unqualified C call (open(...), remove(...)) counts where the file includes a C or POSIX header,
# so that a class's own member of that name does not. Before it scans, it checks itself on a planted
# sample, so a scanner that has stopped seeing calls fails too.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PYTHON'
import os
import re
import sys

ROOTS = ["framework", "config", "tools"]
SKIPPED = "framework/platform/"
ALLOW = "scripts/name-calls.allow"

# Every construction and every static call but the ones that only work on text.
QT_CLASSES = {
    "QFile": {"encodeName", "decodeName", "Permissions", "Permission"},
    "QFileInfo": set(),
    "QDir": {"toNativeSeparators", "fromNativeSeparators", "cleanPath", "isAbsolutePath",
             "isRelativePath", "separator", "listSeparator", "currentPath"},
    "QLockFile": set(),
    "QSaveFile": set(),
    "QTemporaryDir": set(),
    "QTemporaryFile": set(),
    "QDirIterator": set(),
    "QStorageInfo": set(),
    "QFileSystemWatcher": set(),
    "QSettings": set(),
}
# Built without arguments these reach no name.
EMPTY_IS_HARMLESS = {"QFile", "QFileInfo", "QSettings"}
C_CALLS = {
    "open", "open64", "openat", "openat2", "creat", "fopen", "freopen", "stat", "stat64", "lstat",
    "fstatat", "statx", "access", "faccessat", "euidaccess", "unlink", "unlinkat", "remove", "rename",
    "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "chmod", "fchmodat", "chown", "lchown",
    "fchownat", "opendir", "realpath", "truncate", "symlink", "symlinkat", "readlink", "readlinkat",
    "link", "linkat", "mkfifo", "mknod", "utime", "utimes", "utimensat", "statfs", "statvfs", "chdir",
    "chroot", "mkstemp", "mkdtemp", "tmpfile", "tmpnam", "tempnam", "setxattr", "getxattr",
    "lsetxattr", "lgetxattr", "acl_get_file", "acl_set_file", "nftw", "ftw", "scandir", "glob",
}
C_HEADERS = re.compile(r'#\s*include\s*<(cstdio|stdio\.h|cstdlib|stdlib\.h|unistd\.h|fcntl\.h|'
                       r'sys/stat\.h|sys/types\.h|dirent\.h|ftw\.h|glob\.h|sys/xattr\.h|acl/libacl\.h|'
                       r'sys/acl\.h|utime\.h|sys/statvfs\.h|sys/vfs\.h|filesystem|fstream)>')
KEYWORDS = {"return", "else", "case", "throw", "co_return", "do"}


def strip(text):
    """The code with comments, string and character literals blanked out; line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == '"' and text[i - 1:i] == "R" and not re.match(r"\w", text[i - 2:i - 1] or " "):
            m = re.match(r'"([^(\s]*)\(', text[i:])
            close = ")" + (m.group(1) if m else "") + '"'
            end = text.find(close, i)
            end = n if end < 0 else end + len(close)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(code, start):
    """The text between the bracket at start and its partner."""
    pairs = {"(": ")", "{": "}"}
    opening, depth = code[start], 0
    for j in range(start, len(code)):
        if code[j] == opening:
            depth += 1
        elif code[j] == pairs[opening]:
            depth -= 1
            if depth == 0:
                return code[start + 1:j]
    return code[start + 1:]


def split_top(args):
    parts, depth, current = [], 0, ""
    for c in args:
        depth += c in "([{<"
        depth -= c in ")]}>"
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    return parts + [current] if current.strip() or parts else parts


def shown(name, args):
    text = " ".join((name + "(" + args + ")").split())
    return text if len(text) <= 80 else text[:77] + "..."


def qt_constructions(code, cls):
    """(position, argument text or None) of each object of cls made."""
    patterns = [rf"\b{cls}\s*([({{])",                                  # temporary, new, base
                rf"\b{cls}\s+(?!const\b)[A-Za-z_]\w*\s*([({{;=,)])",      # variable
                rf"make_(?:unique|shared)\s*<\s*{cls}\s*>\s*(\()"]
    for pattern in patterns:
        for m in re.finditer(pattern, code):
            bracket = m.start(1)
            yield m.start(), (arguments(code, bracket) if code[bracket] in "({" else "")


def qt_calls(code):
    for cls, text_only in QT_CLASSES.items():
        for m in re.finditer(rf"\b{cls}\s*::\s*(\w+)\s*\(", code):
            # A subclass of QSettings calls its base's members; only the path setter takes a name.
            if cls == "QSettings" and m.group(1) != "setPath":
                continue
            if m.group(1) not in text_only and m.group(1) != cls:
                yield m.start(), shown(f"{cls}::{m.group(1)}", arguments(code, m.end() - 1))
        for position, args in qt_constructions(code, cls):
            if cls == "QSettings":
                parts = split_top(args)
                if len(parts) < 2 or "Format" not in parts[1] or parts[0].strip().startswith("QSettings::"):
                    continue
            elif cls in EMPTY_IS_HARMLESS and not args.strip():
                continue
            yield position, shown(cls, args)
    for m in re.finditer(r"(?:\.|->)\s*setFileName\s*\(", code):
        yield m.start(), shown("setFileName", arguments(code, m.end() - 1))


def previous_token(code, position):
    m = re.search(r"(->|::|[A-Za-z_]\w*|\S)\s*$", code[:position])
    return m.group(1) if m else ""


def c_calls(code, unqualified):
    pattern = r"(?<![\w.])(std\s*::\s*filesystem\s*::\s*\w+|(?:std\s*::\s*|::\s*)?(" + \
        "|".join(sorted(C_CALLS, key=len, reverse=True)) + r"))\s*\("
    for m in re.finditer(pattern, code):
        call = re.sub(r"\s", "", m.group(1))
        qualified = call.startswith("::") or call.startswith("std::")
        before = previous_token(code, m.start())
        if call.startswith("::") and re.match(r"\w", before or " ") and before not in KEYWORDS:
            continue  # Name::open(...), a member of some class
        if not qualified and (not unqualified or before in ("->", ".", "~", "::")
                              or (re.match(r"[A-Za-z_]", before) and before not in KEYWORDS)):
            continue  # a member call, or a declaration
        args = arguments(code, m.end() - 1)
        if m.group(2) == "remove" and len(split_top(args)) != 1:
            continue  # the algorithm, not the C call
        yield m.start(), shown(call, args)


def scan(path, text):
    code = strip(text)
    unqualified = bool(C_HEADERS.search(text))
    found = sorted(set(qt_calls(code)) | set(c_calls(code, unqualified)))
    return [(code.count("\n", 0, position) + 1, call) for position, call in found]


def self_check():
    planted = "\n".join([
        '#include <cstdio>',
        'void f(const QString &p) {',
        '    QFile::remove(p);',            # 3
        '    QFile file(p);',               # 4
        '    QFileInfo(p).exists();',       # 5
        '    QDir().mkpath(p);',            # 6
        '    QTemporaryDir dir;',           # 7
        '    QSettings ini(p, QSettings::IniFormat);',  # 8
        '    ::unlink("x");',               # 9
        '    std::remove("x");',            # 10
        '    open("x", 0);',                # 11
        '    auto s = std::make_unique<QSettings>(p, QSettings::IniFormat);',  # 12
        '    QFile quiet; quiet.open(fd, QIODevice::ReadOnly); db.open(); x->open(1);',
        '    QDir::toNativeSeparators(p); std::remove(a, b, c); // QFile::remove(p)',
        '    QSettings base(QSettings::IniFormat, QSettings::UserScope, org, app); "QFile::remove(p)";',
        '}', 'bool open(int fd);', 'bool Joint::open(char *d) { return Platform::open(d); }',
    ])
    lines = sorted({line for line, _ in scan("self-check", planted)})
    expected = list(range(3, 13))
    if lines != expected:
        sys.exit(f"check-name-calls: the scanner's self-check found lines {lines}, not {expected}")


def allowed_entries():
    entries = {}
    with open(ALLOW, encoding="utf-8") as allow:
        for number, line in enumerate(allow, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [part.strip() for part in line.rstrip("\n").split(" | ")]
            if len(parts) != 3 or not all(parts):
                sys.exit(f"{ALLOW}:{number}: want 'file | call | why its name is never below a root'")
            entries[(parts[0], parts[1])] = False
    return entries


def sources():
    for root in ROOTS:
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                path = os.path.join(directory, name)
                if name.endswith((".cpp", ".h")) and not path.startswith(SKIPPED):
                    yield path


def main():
    self_check()
    entries = allowed_entries()
    failures = 0
    for path in sorted(sources()):
        with open(path, encoding="utf-8") as source:
            for line, call in scan(path, source.read()):
                if (path, call) in entries:
                    entries[(path, call)] = True
                    continue
                print(f"{path}:{line}: {call}")
                failures += 1
    for (path, call), used in entries.items():
        if not used:
            print(f"{ALLOW}: '{path} | {call}' matches no call any more", file=sys.stderr)
    sys.stdout.flush()
    if failures:
        print(f"check-name-calls: {failures} call(s) reach a file by its name outside the platform layer "
              f"and {ALLOW}", file=sys.stderr)
        sys.exit(1)


main()
PYTHON
