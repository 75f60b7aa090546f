#!/usr/bin/env python3
"""`make install` builds only what it installs: what its recipe builds
(`make -n install`, nothing run) is one target, and the commands that
target takes (ninja -t commands, whether or not they are up to date) make
every installed program and library and no test, fuzzer or benchmark.

usage: make_install_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shlex
import subprocess
import sys

# What the tree installs (cmake/WyvInstall.cmake), as the build names it.
PROGRAMS = ["WyvClient", "wyvcli", "wyvsim", "wyvcomhost", "kvhost", "rtdclient", "comreg", "wyvreg",
            "kivo-read", "kivo-sim", "kivo-dumpgen", "kolsim", "ostrhost", "alerter", "Update/Update.exe"]
LIBRARIES = ["WyvComApi", "kvhub2", "Zd", "Kolapi", "Ostrapi", "Kivoapi", "comrt", "winmsg", "wyvregistry",
             "Logger", "CX32", "Lqd"]
NOT_INSTALLED = re.compile(r"(^|/)(test_|fuzz_|bench_)[^/]*$")


def main():
    source, build = sys.argv[1], sys.argv[2]
    failures = []
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES")}
    dry = subprocess.run(["make", "-n", "-C", source, "install", f"BUILD={build}", "PREFIX=/nonexistent/prefix"],
                         capture_output=True, text=True, env=env, timeout=120)
    if dry.returncode != 0:
        print("make_install_test: make -n install failed:", dry.stdout, dry.stderr)
        return 1
    builds = [shlex.split(line) for line in dry.stdout.splitlines() if re.match(r"\s*cmake --build\b", line)]
    targets = []
    for words in builds:
        if "--target" not in words:
            failures.append("make install builds the whole tree: " + " ".join(words))
            continue
        targets += words[words.index("--target") + 1:]
    if not builds:
        failures.append("make install builds nothing before it installs:\n" + dry.stdout)
    if not any(re.match(r"\s*cmake --install\b", line) for line in dry.stdout.splitlines()):
        failures.append("make install installs nothing:\n" + dry.stdout)
    made = set()
    if targets:
        commands = subprocess.run(["ninja", "-C", build, "-t", "commands", *targets],
                                  capture_output=True, text=True, timeout=120)
        if commands.returncode != 0:
            failures.append(f"ninja -t commands {' '.join(targets)} failed: {commands.stderr.strip()}")
        for line in commands.stdout.splitlines():
            words = line.split()
            made.update(words[i + 1] for i, w in enumerate(words[:-1]) if w == "-o")
        for output in sorted(made):
            if NOT_INSTALLED.search(output):
                failures.append(f"make install builds {output}, which it does not install")
        for program in PROGRAMS:
            if not any(o.endswith("bin/" + program) for o in made):
                failures.append(f"make install does not build bin/{program}")
        for library in LIBRARIES:
            if not any(o.endswith(f"lib/lib{library}.so") for o in made):
                failures.append(f"make install does not build lib/lib{library}.so")
    for failure in failures:
        print("make_install_test:", failure)
    print(f"make_install_test: {len(made)} outputs, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
