#!/usr/bin/env python3
"""Benchmarks run from a working folder leave nothing there nor in their
temporary folder, and nothing they run (in process or started) writes a log
after its folder is gone. Each runs one row, briefly. Every benchmark named
must be built (the build's `all` builds them): one that is not fails the test.

usage: bench_logs_test.py BIN_DIR BENCHMARK...   (under tests/support/isolated-run)
"""
import os
import subprocess
import sys

def main():
    # The bus in process, the session library in process, and the session
    # library with the gateway and wyvsim it starts (the build names them).
    bin_dir, benches = sys.argv[1], sys.argv[2:]
    root = os.environ.get("WYV_TEST_TMP") or os.getcwd()
    ran = 0
    failures = []
    for name in benches:
        program = os.path.join(bin_dir, name)
        if not os.access(program, os.X_OK):
            failures.append(f"{name}: not built ({program})")
            continue
        ran += 1
        # Short: the gateway's sockets go below the temporary folder.
        work = os.path.join(root, f"b{ran}", "w")
        tmp = os.path.join(root, f"b{ran}", "t")
        os.makedirs(work)
        os.makedirs(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        rows = subprocess.run([program, "--benchmark_list_tests"], cwd=work, env=env, capture_output=True, text=True,
                              timeout=120).stdout.split()
        if not rows:
            failures.append(f"{name}: lists no benchmark")
            continue
        print(f"bench_logs_test: {name} {rows[0]}")
        run = subprocess.run([program, f"--benchmark_filter=^{rows[0]}$", "--benchmark_min_time=0.01"], cwd=work,
                             env=env, capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            failures.append(f"{name}: exit status {run.returncode}\n{run.stderr}")
        for folder, what in ((work, "working folder"), (tmp, "temporary folder")):
            left = sorted(os.listdir(folder))
            if left:
                failures.append(f"{name}: left in its {what}: {left}")
        lost = [line for line in run.stderr.splitlines() if "cannot be written" in line]
        if lost:
            failures.append(f"{name}: logged into a folder that was gone:\n" + "\n".join(lost))
    if not benches:
        failures.append("no benchmark named")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
