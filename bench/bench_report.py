#!/usr/bin/env python3
"""Runs every benchmark of a build and prints one table: figure, median, peak memory, floor.

    bench_report.py BUILD_DIR [benchmark options...]

Each figure (one benchmark of one *_bench executable) runs in processes of its own, so its
peak memory is its own: the maximum resident set size that /usr/bin/time reports for them,
or, when the benchmark measures the work in a child of its own, its "peak_MB" counter. The
median is taken over the runs of the figure's wall time: five, or one for a figure whose
single run (fixture included) already takes longer than REPEAT_BUDGET_SECONDS. Every figure's
Google Benchmark JSON and console output stay in BUILD_DIR/bench-results/; the table is also
written there as report.txt.

A figure may measure its floor in the same run and report it as the "floor_s" counter, in
seconds: the least its work could take on this machine (writing its output to /dev/null,
reading its input file, one durable commit). The table shows the floor's median and how many
times the floor the figure takes. Extra options go to every benchmark (a --benchmark_filter picks
the figures).
"""

import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPETITIONS = 5
# A figure whose first run took longer than this is not run again: its fixture alone (50,000
# rendered messages, a 200 MB database) would make the whole report take many minutes, and
# such figures already average over their iterations or over 50,000 items.
REPEAT_BUDGET_SECONDS = 3.0
TIME = "/usr/bin/time"
PEAK_COUNTER = "peak_MB"
FLOOR_COUNTER = "floor_s"
TO_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def regex_escape(name):
    # Google Benchmark reads the filter as a POSIX extended expression.
    return "".join("\\" + c if c in ".[]{}()*+?^$|\\" else c for c in name)


def figures(bench, options):
    listed = subprocess.run([str(bench), "--benchmark_list_tests=true", *options],
                            capture_output=True, text=True, check=True)
    return [line.strip() for line in listed.stdout.splitlines() if line.strip()]


class Run:
    """One process running one figure `repetitions` times."""

    def __init__(self, bench, name, options, stem, repetitions):
        json_path, time_path = stem.with_suffix(".json"), stem.with_suffix(".time")
        command = [TIME, "-f", "%M", "-o", str(time_path), str(bench), *options,
                   f"--benchmark_filter=^{regex_escape(name)}$",
                   f"--benchmark_repetitions={repetitions}",
                   "--benchmark_report_aggregates_only=false",
                   f"--benchmark_out={json_path}", "--benchmark_out_format=json"]
        started = time.monotonic()
        with open(stem.with_suffix(".log"), "w") as log:
            self.status = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
        self.seconds = time.monotonic() - started
        self.results = []
        if json_path.exists():
            self.results = [b for b in json.loads(json_path.read_text()).get("benchmarks", [])
                            if b.get("run_type", "iteration") == "iteration"]
        self.peak_kb = int(time_path.read_text().split()[-1]) if time_path.exists() else 0


def measure(bench, name, options, stem):
    """The runs of one figure: once, then the other repetitions when it is cheap enough."""
    runs = [Run(bench, name, options, stem.with_name(stem.name + "a"), 1)]
    if runs[0].status == 0 and runs[0].seconds <= REPEAT_BUDGET_SECONDS:
        runs.append(Run(bench, name, options, stem.with_name(stem.name + "b"), REPETITIONS - 1))
    return runs


def summarise(figure, runs):
    """One row of the table: figure, median, number of runs, peak memory, floor, ratio."""
    results = [b for run in runs for b in run.results]
    errors = [b.get("error_message", "error") for b in results if b.get("error_occurred")]
    failed = [run.status for run in runs if run.status != 0]
    if failed or not results or errors:
        return figure, "failed", "", "; ".join(errors) or f"exit status {failed[0]}", "", ""
    seconds = [b["real_time"] * TO_SECONDS[b.get("time_unit", "ns")] for b in results]
    peaks = [b[PEAK_COUNTER] for b in results if PEAK_COUNTER in b]
    if peaks:
        peak = f"{max(peaks):.1f} MB (work alone)"
    else:
        peak = f"{max(run.peak_kb for run in runs) / 1024:.1f} MB"
    median = statistics.median(seconds)
    floors = [b[FLOOR_COUNTER] for b in results if FLOOR_COUNTER in b]
    if not floors:
        return figure, duration(median), str(len(seconds)), peak, "", ""
    floor = statistics.median(floors)
    ratio = f"{median / floor:.3g}×" if floor > 0 else ""
    return figure, duration(median), str(len(seconds)), peak, duration(floor), ratio


def duration(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def table(rows):
    header = ("Figure", "Median", "Runs", "Peak memory", "Floor", "× floor")
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    align = ["<", ">", ">", "<", ">", ">"]
    line = lambda r: "  ".join(f"{r[i]:{align[i]}{widths[i]}}" for i in range(len(r))).rstrip()
    return "\n".join([line(header), "  ".join("-" * w for w in widths), *map(line, rows)])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build, options = Path(sys.argv[1]), sys.argv[2:]
    benches = sorted((build / "bin").glob("*_bench"))
    if not benches:
        sys.exit(f"No benchmarks in {build}/bin (configure with -DTELLVANE_BUILD_BENCH=ON).")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: run scripts/install-deps.sh")
    results = build / "bench-results"
    rows, failed = [], False
    for bench in benches:
        short = bench.name.removesuffix("_bench")
        out_dir = results / short
        out_dir.mkdir(parents=True, exist_ok=True)
        for old in out_dir.iterdir():
            old.unlink()
        for index, name in enumerate(figures(bench, options)):
            runs = measure(bench, name, options, out_dir / f"{index:02d}")
            # An explicit iteration count is part of the name, but not of what the figure is.
            figure = f"{short}: {re.sub(r'/iterations:[0-9]+', '', name)}"
            row = summarise(figure, runs)
            failed |= row[1] == "failed"
            took = sum(run.seconds for run in runs)
            print(f"{figure}: {row[1]} ({took:.1f} s)", file=sys.stderr, flush=True)
            rows.append(row)
    report = table(rows)
    (results / "report.txt").write_text(report + "\n")
    print()
    print(report)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
