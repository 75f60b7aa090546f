#!/usr/bin/env python3
"""No script of the tree pipes a program into a reader that may stop before
the program has written all (grep -q, grep -m, head, sed's q, awk's exit)
where pipefail is set: the writer then fails on the closed pipe (SIGPIPE),
and the pipeline with it, though the reader found what it looked for. So
`make run` once said the gateway was not built in a fresh clone: cmake was
still writing its target list when grep -q had found WyvClient in it.

Then the same through the command a user types: scripts/run against a
stand-in cmake whose target list goes on after the gateway's line, written
after grep has had time to stop, as a real one's may: the build step still
names WyvClient.

usage: pipes_test.py SOURCE_DIR   (run under tests/support/isolated-run)
"""
import os
import re
import stat
import subprocess
import sys
import tempfile

# A reader in a pipeline that may end before its writer.
EARLY_READER = re.compile(
    r"(?<!\|)\|(?!\|)\s*(?:"
    r"grep\b[^|;&]*?\s(?:-[a-zA-Z]*[qm][a-zA-Z0-9]*|--quiet|--silent|--max-count\S*)"
    r"|head\b"
    r"|sed\b[^|;&]*?(?:\bq\b|[0-9]q\b|/q\b)"
    r"|awk\b[^|;&]*?\bexit\b"
    r")"
)
PIPEFAIL = re.compile(r"^\s*set\s+(?:-[a-zA-Z]*o\s+pipefail|-o\s+pipefail|.*\bpipefail\b)", re.M)


def shell_files(source):
    """The tree's shell scripts: by name or by their first line."""
    out = subprocess.run(["git", "-C", source, "ls-files"], capture_output=True, text=True)
    names = out.stdout.split() if out.returncode == 0 else []
    if not names:  # not a checkout: every file below the tree
        for folder, dirs, files in os.walk(source):
            dirs[:] = [d for d in dirs if not d.startswith(".") or d == ".ci"]
            dirs[:] = [d for d in dirs if not d.startswith("build")]
            names += [os.path.relpath(os.path.join(folder, f), source) for f in files]
    found = []
    for name in names:
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            continue
        if name.endswith((".sh", ".bash")) or os.path.basename(name) == "Makefile":
            found.append(name)
            continue
        try:
            with open(path, "rb") as f:
                first = f.readline(200)
        except OSError:
            continue
        if re.match(rb"#!.*\b(ba)?sh\b", first):
            found.append(name)
    return found


def code_lines(text):
    """Lines without their comments (a # that starts a word)."""
    for number, line in enumerate(text.splitlines(), 1):
        yield number, re.sub(r"(^|\s)#.*$", "", line)


def check_scripts(source):
    failures = []
    files = shell_files(source)
    for name in files:
        with open(os.path.join(source, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        # A Makefile's recipes run in sh, without pipefail, unless it sets SHELLFLAGS so.
        if os.path.basename(name) == "Makefile":
            if ".SHELLFLAGS" not in text or "pipefail" not in text:
                continue
        elif not PIPEFAIL.search(text):
            continue
        for number, line in code_lines(text):
            if EARLY_READER.search(line):
                failures.append(f"{name}:{number}: a reader that may stop early, under pipefail: {line.strip()}")
    return files, failures


def check_run(source):
    """scripts/run's build step names the gateway whatever cmake does after its line."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        tools = os.path.join(work, "tools")
        build = os.path.join(work, "build")
        os.makedirs(tools)
        os.makedirs(os.path.join(build, "bin"))
        calls = os.path.join(work, "calls")
        cmake = os.path.join(tools, "cmake")
        with open(cmake, "w") as f:
            f.write(
                "#!/usr/bin/env bash\n"
                "# A stand-in: the target list goes on after the gateway's line, once a\n"
                "# reader that stops at its match has had the time to stop.\n"
                f"printf '%s\\n' \"$*\" >> '{calls}'\n"
                "case \" $* \" in\n"
                "  *' --target help '*)\n"
                "    echo 'The following are some of the valid targets for this \"Makefile\":'\n"
                "    echo 'WyvClient: phony'\n"
                "    sleep 0.3\n"
                "    for i in $(seq 2000); do echo \"target_$i: phony\"; done\n"
                "    ;;\n"
                "esac\n"
                "exit 0\n"
            )
        os.chmod(cmake, stat.S_IRWXU)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], WYV_RUN_SECONDS="1")
        env.pop("WYV_PREFIX", None)
        result = subprocess.run(
            ["bash", os.path.join(source, "scripts/run"), build, "1"],
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=120,
        )
        with open(calls) as f:
            made = [line.split() for line in f if "--target help" not in line]
        built = [call for call in made if "--target" in call]
        if not built:
            failures.append(f"scripts/run built nothing: {result.stderr.strip()}")
        elif "WyvClient" not in built[0][built[0].index("--target") + 1 :]:
            failures.append(
                "scripts/run left the gateway out of its build, though cmake listed it: " + " ".join(built[0])
            )
    return failures


def main():
    source = sys.argv[1]
    files, failures = check_scripts(source)
    if len(files) < 10:
        failures.append(f"only {len(files)} scripts found in {source}")
    failures += check_run(source)
    for failure in failures:
        print("pipes_test:", failure)
    print(f"pipes_test: {len(files)} scripts, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
