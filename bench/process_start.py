#!/usr/bin/env python3
"""Paired runs of program starts against a floor, for process_start.sh.

  process_start.py RUNNER RUNS NAME=COMMAND...
The first command is the floor. After a warm-up run of each, the commands take turns in a rotating
order, run by run, so that a change of the machine's load meets all of them alike; each run's wall
time, processor time (user and system, from wait4) and peak resident memory are kept. RUNNER
(start_runner) starts each command and measures it: a child forked from this interpreter would
count the interpreter's memory as its own peak. Prints a markdown table: the medians, and the
median of the per-run ratios to the floor's run of that round.
"""
import statistics
import subprocess
import sys


def run(runner, argv):
    measured = subprocess.run([runner] + argv, stdout=subprocess.PIPE, check=True).stdout.split()
    return float(measured[0]), float(measured[1]), int(measured[2]) / 1024


def main():
    runner = sys.argv[1]
    runs = int(sys.argv[2])
    named = [argument.split("=", 1) for argument in sys.argv[3:]]
    commands = [(name, command.split()) for name, command in named]
    for _, argv in commands:
        run(runner, argv)
    results = [[] for _ in commands]
    for i in range(runs):
        for k in range(len(commands)):
            j = (k + i) % len(commands)
            results[j].append(run(runner, commands[j][1]))
    floor = results[0]
    print("| program | median wall ms | x floor (range) | median CPU ms | x floor | peak MiB |")
    print("|:---|---:|---:|---:|---:|---:|")
    for (name, _), rows in zip(commands, results):
        wall = [r[0] / f[0] for r, f in zip(rows, floor)]
        cpu = statistics.median(r[1] for r in rows)
        print(f"| {name} | {statistics.median(r[0] for r in rows) * 1e3:.1f} | {statistics.median(wall):.2f} "
              f"({min(wall):.2f}-{max(wall):.2f}) | {cpu * 1e3:.1f} | "
              f"{cpu / statistics.median(f[1] for f in floor):.2f} | {statistics.median(r[2] for r in rows):.1f} |")


main()
