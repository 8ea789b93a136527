#!/usr/bin/env python3
"""Lists every call in framework/, config/ and tools/ (outside framework/platform/) that reaches the
file system by a name, and fails on any that scripts/name-calls.allow does not carry: below the roots
every name goes through the platform layer's resolver, from a descriptor, so a name call anywhere
else is a way around it.

The code is read through the compiler: clang-query matches the calls and constructions in the AST of
every source file, built with the flags of compile_commands.json, so an alias, a macro, a using
declaration or a call spread over lines hides nothing. Before it reports, it checks itself on a
planted sample, so a matcher that has stopped seeing calls fails too.

Usage: check-name-calls.py BUILD_DIR (a configured build with compile_commands.json and its moc files)
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOTS = ("framework/", "config/", "tools/")
SKIPPED = "framework/platform/"
ALLOW = "scripts/name-calls.allow"
# Its flags compile the planted sample: it sees Qt's GUI classes too.
SAMPLE_FLAGS_FROM = "tools/pictor/main.cpp"
# Debian 12's, whose matchers these are written for.
CLANG_QUERY = os.environ.get("CLANG_QUERY", "clang-query-14")

# A parameter that takes a name: Qt's text or a standard path.
NAME = 'qualType(hasCanonicalType(hasDeclaration(namedDecl(hasAnyName("::QString", "::std::filesystem::path")))))'
TAKES_NAME = f"hasAnyParameter(hasType(anyOf({NAME}, references({NAME}))))"
OWN_CODE = "unless(isExpansionInSystemHeader())"
NOT_COPY = "unless(isCopyConstructor()), unless(isMoveConstructor())"

# Qt's file classes: every object made reaches the file system, but copies and moves.
QT_ALWAYS = ["QDir", "QLockFile", "QSaveFile", "QTemporaryDir", "QTemporaryFile", "QDirIterator",
             "QStorageInfo", "QFileSystemWatcher"]
# These reach it only when made with a name.
QT_GIVEN_NAME = ["QFile", "QFileInfo", "QImage", "QPixmap", "QImageReader", "QImageWriter"]
STD_STREAMS = {"std::fstream": "basic_fstream", "std::ifstream": "basic_ifstream",
               "std::ofstream": "basic_ofstream", "std::filebuf": "basic_filebuf"}
STD_FS_OBJECTS = ["directory_iterator", "recursive_directory_iterator", "directory_entry"]
# Members of Qt's file classes that take a name but only work on it as text.
QT_TEXT_ONLY = ["encodeName", "decodeName", "toNativeSeparators", "fromNativeSeparators", "cleanPath",
                "isAbsolutePath", "isRelativePath", "separator", "listSeparator", "currentPath", "filePath",
                "absoluteFilePath", "relativeFilePath"]
QT_FILE_CLASSES = QT_ALWAYS + ["QFile", "QFileInfo", "QFileDevice"]
C_CALLS = [
    "open", "open64", "openat", "openat2", "creat", "fopen", "fopen64", "freopen", "stat", "stat64", "lstat",
    "lstat64", "fstatat", "statx", "access", "faccessat", "euidaccess", "eaccess", "unlink", "unlinkat",
    "remove", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "chmod", "fchmodat", "chown",
    "lchown", "fchownat", "opendir", "realpath", "truncate", "symlink", "symlinkat", "readlink",
    "readlinkat", "link", "linkat", "mkfifo", "mkfifoat", "mknod", "mknodat", "utime", "utimes",
    "utimensat", "lutimes", "statfs", "statvfs", "chdir", "chroot", "mkstemp", "mkostemp", "mkdtemp",
    "tmpfile", "tmpnam", "tempnam", "setxattr", "getxattr", "lsetxattr", "lgetxattr", "removexattr",
    "listxattr", "acl_get_file", "acl_set_file", "acl_delete_def_file", "nftw", "ftw", "scandir", "glob",
    "dlopen", "execv", "execve", "execvp", "execl", "execlp", "posix_spawn", "posix_spawnp", "popen",
    "system", "shm_open", "shm_unlink", "mq_open", "sem_open",
]


def names(items, prefix="::"):
    return ", ".join(f'"{prefix}{item}"' for item in items)


def constructions(classes, *conditions):
    """A construction of one of the classes, made in our code."""
    constructor = ", ".join((f"ofClass(hasAnyName({names(classes)}))",) + conditions)
    return f"cxxConstructExpr(hasDeclaration(cxxConstructorDecl({constructor})), {OWN_CODE})"


def made_by_factory(classes):
    """std::make_unique or std::make_shared of one of the classes: the construction is in the library."""
    return (f'callExpr(callee(functionDecl(hasAnyName("::std::make_unique", "::std::make_shared"), '
            f"hasTemplateArgument(0, refersToType(hasDeclaration(cxxRecordDecl(hasAnyName({names(classes)})))))"
            f")), {OWN_CODE})")


def calls(function):
    return f"callExpr(callee({function}), {OWN_CODE})"


# How a match is named: a construction by its class, a factory by the class in its template argument,
# a call by its function as written, a member call by the member's name.
MADE, FACTORY, CALL, MEMBER = "made", "factory", "call", "member"


def queries():
    """(kind, label, matcher); a construction's label is the class it makes."""
    made = [(MADE, cls, constructions([cls], NOT_COPY)) for cls in QT_ALWAYS]
    made += [(MADE, cls, constructions([cls], TAKES_NAME)) for cls in QT_GIVEN_NAME]
    made.append((MADE, "QSettings",
                 constructions(["QSettings"], f"hasParameter(0, hasType(references({NAME})))",
                               'hasParameter(1, hasType(enumDecl(hasName("Format"))))')))
    made += [(MADE, label, constructions([f"std::{cls}"], NOT_COPY, "unless(isDefaultConstructor())"))
             for label, cls in STD_STREAMS.items()]
    made += [(MADE, f"std::filesystem::{cls}",
              constructions([f"std::filesystem::{cls}"], NOT_COPY, "unless(isDefaultConstructor())"))
             for cls in STD_FS_OBJECTS]
    made.append((FACTORY, "", made_by_factory(QT_FILE_CLASSES + QT_GIVEN_NAME + ["QSettings"]
                                              + [f"std::{cls}" for cls in STD_STREAMS.values()])))
    text_only = f"unless(hasAnyName({names(QT_TEXT_ONLY, '')}))"
    qt_class = f"ofClass(hasAnyName({names(QT_FILE_CLASSES)}))"
    called = [
        (CALL, calls(f"cxxMethodDecl(isStaticStorageClass(), {qt_class}, {text_only})")),
        (CALL, calls('cxxMethodDecl(hasName("::QSettings::setPath"))')),
        (CALL, calls('functionDecl(hasParent(namespaceDecl(hasName("::std::filesystem"))), unless(cxxMethodDecl()), '
                     'unless(matchesName("operator|::begin$|::end$|::swap$|::hash_value$")))')),
        (CALL, calls(f"functionDecl(hasAnyName({names(C_CALLS)}))")),
        (MEMBER, calls(f"cxxMethodDecl(unless(isStaticStorageClass()), {qt_class}, {TAKES_NAME}, {text_only})")),
        (MEMBER, calls(f'cxxMethodDecl(hasAnyName("save", "load"), ofClass(hasAnyName({names(QT_GIVEN_NAME)})), '
                       f"{TAKES_NAME})")),
        (MEMBER, calls(f'cxxMethodDecl(hasAnyName("setFileName", "setFile"), {TAKES_NAME})')),
        (MEMBER, calls(f'cxxMethodDecl(hasName("open"), '
                       f'ofClass(hasAnyName({names(STD_STREAMS.values(), "::std::")})))')),
    ]
    return made + [(kind, "", matcher) for kind, matcher in called]


def compile_args(entry):
    """The compiler's arguments of a compile_commands.json entry, without its output and input."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    args, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        elif word != entry["file"]:
            args.append(word)
    return args


NOTE = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
COUNT = re.compile(r"^(?:No|\d+) match(?:es)?\.$")


def run_clang_query(files, extra=(), database=None):
    """clang-query running every query over the files, with a database or with the given flags."""
    command = [CLANG_QUERY] + (["-p", database] if database else [])
    command += list(files) + ["-c", "set output diag"]
    for _, _, matcher in queries():
        command += ["-c", "match " + matcher]
    if extra:
        command += ["--"] + list(extra)
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace")


def collect(process, files):
    """For every query in order, the (file, line, column) of each match; fails on a file that does not
    compile."""
    out, err = process.communicate()
    errors = [line for line in err.splitlines() if " error: " in line or line.startswith("Error")]
    if process.returncode != 0 or errors:
        sys.exit("check-name-calls: clang-query could not read " + " ".join(files) + ":\n"
                 + "\n".join(errors or (err + out).splitlines()[-20:]))
    results, matches = [], []
    for line in out.splitlines():
        note = NOTE.match(line)
        if note and note.group(4) == "root":
            matches.append((os.path.realpath(note.group(1)), int(note.group(2)), int(note.group(3))))
        elif COUNT.match(line):
            results.append(matches)
            matches = []
    if len(results) != len(queries()):
        sys.exit(f"check-name-calls: clang-query answered {len(results)} of {len(queries())} queries")
    return results


def source_text(path, cache):
    """The file's text and the offset of each line, read once."""
    if path not in cache:
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        cache[path] = (text, [0] + [m.end() for m in re.finditer("\n", text)])
    return cache[path]


def bracketed(text, start):
    """The index just past the partner of the bracket at start."""
    pairs = {"(": ")", "{": "}", "[": "]", "<": ">"}
    opening, depth = text[start], 0
    for j in range(start, len(text)):
        if text[j] == opening:
            depth += 1
        elif text[j] == pairs[opening]:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


TOKEN = re.compile(r"\s*(->|\.|::|[A-Za-z_]\w*|[({<])")


def postfix_chain(text, offset):
    """The expression written from offset on, as (what precedes, name as written, arguments or None):
    QDir().mkpath(p) is (None, "QDir", ""), (".", "mkpath", "p")."""
    chain, separator, name, position = [], None, "", offset
    while True:
        token = TOKEN.match(text, position)
        if not token:
            break
        word = token.group(1)
        if word in ("->", "."):
            if name:
                chain.append((separator, name, None))
            separator, name = word, ""
        elif word == "<" and name:
            end = bracketed(text, token.start(1))
            name += text[token.start(1):end]
            position = end
            continue
        elif word in ("(", "{"):
            end = bracketed(text, token.start(1))
            chain.append((separator, name, text[token.start(1) + 1:end - 1]))
            separator, name = None, ""
            position = end
            continue
        elif word == "<":
            break
        else:
            name += word
        position = token.end()
    return chain


def describe(kind, label, text, offset):
    """The call as the report names it: Class(arguments), function(arguments) or member(arguments)."""
    chain = postfix_chain(text, offset)
    called = [(separator, name, args) for separator, name, args in chain if args is not None]
    if kind == MEMBER:
        called = [link for link in called if link[0]] or called
    separator, name, args = called[0] if called else (None, "", "")
    if kind == MADE:
        name = label
    elif kind == FACTORY:
        name = re.search(r"<\s*([\w:]+)", name).group(1)
    args = re.sub(r"//[^\n]*|/\*.*?\*/", " ", args, flags=re.S)
    call = re.sub(r"\s", "", name) + "(" + " ".join(args.split()) + ")"
    return call if len(call) <= 80 else call[:77] + "..."


def report(results, wanted, root):
    """Sorted (relative path, line, call) of the matches in the wanted files."""
    found, cache = set(), {}
    for (kind, label, _), matches in zip(queries(), results):
        for path, line, column in matches:
            relative = os.path.relpath(path, root)
            if wanted(relative):
                text, starts = source_text(path, cache)
                found.add((relative, line, describe(kind, label, text, starts[line - 1] + column - 1)))
    return sorted(found)


# Each line marked "reaches" holds the calls the check must see, as it names them; the others hold none.
PLANTED = r"""
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
namespace Joint { bool open(const char *); }
void planted(const QString &p, const std::string &n, QImage &image, int fd, QFile &opened, const QDir &folder)
{
    QFile::remove(p); // reaches QFile::remove(p)
    QFile file(p); // reaches QFile(p)
    QFileInfo(p).exists(); // reaches QFileInfo(p)
    QDir().mkpath(p); // reaches QDir() | mkpath(p)
    QTemporaryDir dir; // reaches QTemporaryDir()
    QSettings ini(p, QSettings::IniFormat); // reaches QSettings(p, QSettings::IniFormat)
    ::unlink("x"); // reaches ::unlink("x")
    std::remove("x"); // reaches std::remove("x")
    open("x", 0); // reaches open("x", 0)
    auto s = std::make_unique<QSettings>(p, QSettings::IniFormat); // reaches QSettings(p, QSettings::IniFormat)
    std::ofstream out(n); // reaches std::ofstream(n)
    image.save(p); // reaches save(p)
    QImageWriter writer(p); // reaches QImageWriter(p)
    std::filesystem::remove(n); // reaches std::filesystem::remove(n)
    writer.setFileName( /* reaches setFileName(p) */
        p);
    QFile quiet; quiet.open(fd, QIODevice::ReadOnly); Joint::open("x"); opened.fileName();
    QDir::toNativeSeparators(p); QDir::cleanPath(p); image.save(&opened); QFileInfo copy(QFileInfo{});
    QDir same(folder); QImageWriter unnamed; unnamed.setDevice(&opened);
    QSettings base(QSettings::IniFormat, QSettings::UserScope, p, p); std::string("QFile::remove(p)");
}
"""
PLANTED_CALLS = sorted(
    (number, call.strip())
    for number, line in enumerate(PLANTED.lstrip("\n").splitlines(), 1)
    for calls in re.findall(r"reaches (.*?)(?: \*/)?$", line)
    for call in calls.split(" | "))


def self_check(database):
    entries = {entry["file"]: entry for entry in database}
    flags = [entry for file, entry in entries.items() if file.endswith(SAMPLE_FLAGS_FROM)]
    if not flags:
        sys.exit(f"check-name-calls: no compile command for {SAMPLE_FLAGS_FROM}")
    with tempfile.TemporaryDirectory() as directory:
        sample = os.path.join(directory, "planted.cpp")
        with open(sample, "w", encoding="utf-8") as out:
            out.write(PLANTED.lstrip("\n"))
        process = run_clang_query([sample], extra=compile_args(flags[0]))
        found = report(collect(process, [sample]), lambda path: path == "planted.cpp", directory)
    calls = sorted((line, call) for _, line, call in found)
    if calls != PLANTED_CALLS:
        sys.exit("check-name-calls: the self-check found\n"
                 + "".join(f"  {line}: {call}\n" for line, call in calls) + "not\n"
                 + "".join(f"  {line}: {call}\n" for line, call in PLANTED_CALLS))


def ours(relative):
    return relative.startswith(ROOTS) and not relative.startswith(SKIPPED)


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


def source_files(database, root):
    """Every source of ours that the build compiles, and the ones it leaves out here (the other half
    of a build switch), which are compiled with the flags of a compiled source of their folder."""
    compiled = {os.path.relpath(entry["file"], root): entry for entry in database}
    ours_compiled = sorted(path for path in compiled if ours(path) and "_autogen/" not in path)
    borrowed = []
    for top in ROOTS:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                path = os.path.relpath(os.path.join(directory, name), root)
                if not name.endswith(".cpp") or not ours(path) or path in compiled:
                    continue
                siblings = [p for p in ours_compiled if os.path.dirname(p) == os.path.dirname(path)]
                if not siblings:
                    sys.exit(f"check-name-calls: {path} is not compiled here and has no compiled sibling")
                borrowed.append((path, compile_args(compiled[siblings[0]])))
    return ours_compiled, borrowed


def main():
    if not shutil.which(CLANG_QUERY):
        sys.exit(f"check-name-calls: {CLANG_QUERY} is missing (scripts/install-deps.sh installs it)")
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    root = os.path.realpath(".")
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        database = json.load(commands)
    compiled, borrowed = source_files(database, root)
    jobs = max(1, os.cpu_count() or 1)
    chunks = [compiled[i::jobs] for i in range(jobs) if compiled[i::jobs]]
    running = [(chunk, run_clang_query(chunk, database=build)) for chunk in chunks]
    running += [([path], run_clang_query([path], extra=args)) for path, args in borrowed]
    self_check(database)
    found = set()
    for files, process in running:
        found.update(report(collect(process, files), ours, root))
    entries = allowed_entries()
    failures = 0
    for path, line, call in sorted(found):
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
        sys.exit(f"check-name-calls: {failures} call(s) reach a file by its name outside the platform layer "
                 f"and {ALLOW}")


main()
