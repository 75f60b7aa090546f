#!/usr/bin/env python3
"""Every shared library of the build loads with dlopen into a process that
did not link it, as the hosts load them (kvhub2 by path from the registry,
then WyvComApi by path from kvhub2): none takes room in the static TLS block
(an initial-exec thread-local, the DF_STATIC_TLS flag), which a library
loaded later cannot count on ("cannot allocate memory in static TLS block").
Each is loaded in a fresh process of its own, and all of them in one, in the
hosts' order first.

usage: dlopen_test.py LIB_DIR [--flags-only]
(--flags-only: only the flag, in a sanitizer's build, whose libraries need
its run-time loaded first)
"""
import os
import subprocess
import sys

# The order a host of kvhub2 loads them in: the one that exhausted the static
# TLS was the second.
FIRST = ["libcomrt.so", "libkvhub2.so", "libWyvComApi.so"]

LOADER = r"""
import ctypes, sys
for path in sys.argv[1:]:
    try:
        ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)
    except OSError as e:
        print(f"cannot load {path}: {e}")
        sys.exit(1)
"""


def static_tls(path):
    """Whether the library's dynamic section asks for static TLS."""
    out = subprocess.run(["readelf", "-dW", path], capture_output=True, text=True, check=True).stdout
    return any("(FLAGS)" in line and "STATIC_TLS" in line for line in out.splitlines())


def load(paths):
    """Loads the libraries in a fresh process, in order; what failed, or ''."""
    result = subprocess.run([sys.executable, "-c", LOADER, *paths], capture_output=True, text=True, timeout=120)
    return "" if result.returncode == 0 else (result.stdout + result.stderr).strip()


def main():
    folder = sys.argv[1]
    loading = "--flags-only" not in sys.argv[2:]
    names = sorted(n for n in os.listdir(folder) if n.endswith(".so"))
    failures = []
    for name in FIRST:
        if name not in names:
            failures.append(f"{name} is not in {folder}")
    for name in names:
        path = os.path.join(folder, name)
        if static_tls(path):
            failures.append(f"{name} carries the STATIC_TLS flag: an initial-exec thread-local in it")
        why = load([path]) if loading else ""
        if why:
            failures.append(f"{name} alone: {why}")
    ordered = [n for n in FIRST if n in names] + [n for n in names if n not in FIRST]
    why = load([os.path.join(folder, n) for n in ordered]) if loading else ""
    if why:
        failures.append(f"all {len(ordered)} in one process: {why}")
    for failure in failures:
        print("dlopen_test:", failure)
    print(f"dlopen_test: {len(names)} libraries, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
