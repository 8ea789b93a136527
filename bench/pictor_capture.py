#!/usr/bin/env python3
"""Paired runs of Pictor against other screenshot programs on the running display, and Pictor's steps.

Used by pictor_capture.sh, which sets up the display, its content and the load:
  pictor_capture.py RUNS STEPS_LIBRARY WORKDIR REFERENCE PICTOR QTPNG FLOOR TOOL...
The tool "floor" (FLOOR, pictor_floor) writes no file: a QApplication and one frame, the memory floor
of any capture, measured in the same pairs as Pictor. Each run's wall time, CPU seconds (user +
system, from the kernel's accounting of the child) and peak resident memory come from wait4; every tool runs once to warm up, then the tools take turns in a
rotating order, run by run. Every file a tool wrote, the warm-up's included, must show the pixels of
REFERENCE (`import -window root` of the same screen) exactly: any other pixel fails the run.
"""
import concurrent.futures
import os
import statistics
import subprocess
import sys
import time


# The file each tool writes is the last argument; the floor writes none.
WRITES_NO_FILE = {"floor"}
# The floor's program, from the command line.
FLOOR = None


def command(name, pictor, out):
    return {
        "pictor": [pictor, "-f", out],
        "floor": [FLOOR],
        "base": [os.environ.get("PICTOR_BENCH_BASE", ""), "-f", out],
        "scrot": ["scrot", "-o", out],
        "maim": ["maim", "--hidecursor", out],
        "import": ["import", "-window", "root", out],
    }[name]


def run(argv, env=None, writes=True):
    if writes and os.path.exists(argv[-1]):
        os.remove(argv[-1])
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    size = os.path.getsize(argv[-1]) if writes else 0
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, size


def output(work, name, label):
    return os.path.join(work, f"{name}-{label}.png")


def paired(runs, tools, pictor, work):
    results = {name: [] for name in tools}
    for i in range(runs):
        for k in range(len(tools)):
            name = tools[(k + i) % len(tools)]
            results[name].append(run(command(name, pictor, output(work, name, i)),
                                     writes=name not in WRITES_NO_FILE))
    return results


def differing_pixels(reference, image):
    # compare prints the metric on standard error and exits with 1 when the images differ.
    done = subprocess.run(["compare", "-metric", "AE", reference, image, "null:"], capture_output=True,
                          text=True)
    try:
        return int(float(done.stderr.split()[0]))
    except (IndexError, ValueError):
        sys.exit(f"compare could not read {image}: {done.stderr.strip()}")


def check_pixels(reference, files):
    """The largest count of pixels that differ from the reference, per tool; exits on any."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        counts = dict(zip(files, pool.map(lambda f: differing_pixels(reference, f[1]), files)))
    worst = {}
    for (name, path), count in counts.items():
        worst[name] = max(worst.get(name, 0), count)
        if count:
            print(f"{path}: {count} pixels differ from the screen")
    if any(worst.values()):
        sys.exit("a tool wrote pixels that are not the screen's")
    return worst


STEPS = [
    ("start-up to main (exec, libraries)", None, "main"),
    ("QApplication", "app_begin", "app_end"),
    ("Config::init, screens, reservation", "app_end", "grab_begin"),
    ("grab", "grab_begin", "grab_end"),
    ("compose", "grab_end", "encode_begin"),
    ("PNG encode", "encode_begin", "encode_end"),
]


def steps(runs, library, pictor, work):
    out = os.path.join(work, "steps")
    if os.path.exists(out):
        os.remove(out)
    walls = []
    for _ in range(runs):
        env = dict(os.environ, LD_PRELOAD=library, PICTOR_STEPS_OUT=out, PICTOR_STEPS_START=repr(time.time()))
        walls.append(run(command("pictor", pictor, os.path.join(work, "steps.png")), env))
    rows = []
    for line in open(out):
        fields = line.split()
        rows.append({fields[i]: tuple(map(float, fields[i + 1:i + 4])) for i in range(0, len(fields), 4)})
    print(f"Pictor's steps, median of {runs} runs:    wall ms   CPU ms  page faults")
    zero = (0.0, 0.0, 0.0)
    for title, begin, end in STEPS:
        w = [r[end][0] - (r[begin] if begin else zero)[0] for r in rows]
        c = [r[end][1] - (r[begin] if begin else zero)[1] for r in rows]
        f = [r[end][2] - (r[begin] if begin else zero)[2] for r in rows]
        print(f"  {title:38} {statistics.median(w) * 1e3:8.1f} {statistics.median(c) * 1e3:8.1f} "
              f"{statistics.median(f):12.0f}")
    w = [wall[0] - r["encode_end"][0] for wall, r in zip(walls, rows)]
    c = [wall[1] - r["encode_end"][1] for wall, r in zip(walls, rows)]
    print(f"  {'write and exit':38} {statistics.median(w) * 1e3:8.1f} {statistics.median(c) * 1e3:8.1f}")
    print(f"  {'whole process':38} {statistics.median(x[0] for x in walls) * 1e3:8.1f} "
          f"{statistics.median(x[1] for x in walls) * 1e3:8.1f}")


def summarise(results, differing, qt_size):
    scrot = results["scrot"]
    print(f"{'tool':8} {'median s':>9} {'paired x':>9} {'spread':>11} {'CPU s':>7} {'CPU x':>6} "
          f"{'peak MiB':>9} {'PNG bytes':>10} {'AE':>3}")
    for name, rows in results.items():
        wall = statistics.median(r[0] for r in rows)
        ratios = [r[0] / s[0] for r, s in zip(rows, scrot)]
        cpu = statistics.median(r[1] for r in rows)
        cpu_ratio = cpu / statistics.median(s[1] for s in scrot)
        memory = statistics.median(r[2] for r in rows)
        size = statistics.median(r[3] for r in rows)
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}"
        if name in WRITES_NO_FILE:
            print(f"{name:8} {wall:9.3f} {statistics.median(ratios):9.2f} {spread:>11} {cpu:7.3f} "
                  f"{cpu_ratio:6.2f} {memory:9.1f} {'-':>10} {'-':>3}")
            continue
        print(f"{name:8} {wall:9.3f} {statistics.median(ratios):9.2f} {spread:>11} {cpu:7.3f} "
              f"{cpu_ratio:6.2f} {memory:9.1f} {size:10.0f} {differing[name]:3d}")
    if "pictor" in results and "floor" in results:
        ratios = [p[2] / f[2] for p, f in zip(results["pictor"], results["floor"])]
        print(f"Pictor's peak memory against the floor's in the same pairs: "
              f"{statistics.median(ratios):.3f}x ({min(ratios):.3f}-{max(ratios):.3f})")
    if "pictor" in results:
        pictor = statistics.median(r[3] for r in results["pictor"])
        print(f"Qt's default-quality PNG of Pictor's image: {qt_size} bytes; Pictor's is "
              f"{(pictor / qt_size - 1) * 100:+.2f}%")
        if pictor > qt_size:
            print("Pictor's PNG is larger than Qt's")


def main():
    global FLOOR
    runs, library, work, reference, pictor, qtpng, FLOOR = int(sys.argv[1]), *sys.argv[2:8]
    tools = sys.argv[8:]
    writers = [name for name in tools if name not in WRITES_NO_FILE]
    for name in tools:
        run(command(name, pictor, output(work, name, "warmup")), writes=name in writers)
    results = paired(runs, tools, pictor, work)
    files = [(name, output(work, name, i)) for i in ["warmup", *range(runs)] for name in writers]
    differing = check_pixels(reference, files)
    qt_size = int(subprocess.run([qtpng, output(work, "pictor", "warmup")], capture_output=True, text=True,
                                 check=True).stdout.strip())
    summarise(results, differing, qt_size)
    steps(max(5, runs // 2), library, pictor, work)
    for _, path in files:
        os.remove(path)


main()
