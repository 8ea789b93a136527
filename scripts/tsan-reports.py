# Counts thread sanitizer reports in the log files given, split at the sanitizer's separator lines.
# Ours are those with a frame in a file of this repository (generated sources of the build folder
# included) in the stack of a racing access, of a lock taken, or of the allocation raced on; the
# stacks that only tell where a thread or a mutex was created do not count. The compiler may record
# paths relative to the build folder, and so may the system libraries' debug information: only files
# that exist here are ours. A stack whose only frame of ours is main is Qt's event loop at work (the
# tools end main in it, and its frames are not instrumented): not ours. Each report is named with the
# program it came from; ours also go in full to standard error. Exits with 1 when one is ours.
#
#   python3 scripts/tsan-reports.py ROOT BUILD FILE...
import os, re, sys

root, build, files = sys.argv[1], sys.argv[2], sys.argv[3:]


def ours(frame):
    if re.match(r"\s+#\d+ main ", frame):
        return False
    for path in re.findall(r" (\S+?):\d+(?::\d+)? ", frame + " "):
        full = os.path.normpath(os.path.join(build, path))
        if full.startswith(root + "/") and os.path.isfile(full):
            return True
    return False


def context(head):
    return re.match(r"\s*(Thread T\d+ .*created by|Mutex M\d+ .*created at|As if synchronized)", head)


# The program is the module named most often in the frames that is not a shared library.
def program(block):
    modules = [m for m in re.findall(r"\((\S+?)\+0x[0-9a-f]+\)", block) if ".so" not in m]
    return max(set(modules), key=modules.count) if modules else "?"


mine = others = 0
for name in files:
    for block in open(name, errors="replace").read().split("==================\n"):
        if "WARNING: ThreadSanitizer:" not in block:
            continue
        summary = next((l for l in block.splitlines() if l.startswith("SUMMARY:")), "SUMMARY: ?")
        found = False
        for section in re.split(r"\n\s*\n", block):
            lines = section.strip("\n").splitlines()
            if lines and not context(lines[0]):
                found = found or any(ours(l) for l in lines if re.match(r"\s+#\d+ ", l))
        label = f"{program(block)}, {os.path.basename(name)}: {summary}"
        if found:
            mine += 1
            print("  ours:  " + label)
            print(block, file=sys.stderr)
        else:
            others += 1
            print("  other: " + label)
print(f"reports in our frames: {mine}, elsewhere: {others}")
sys.exit(1 if mine else 0)
