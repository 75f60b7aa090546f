#!/usr/bin/env python3
"""A stop that comes as the demo's foreground program starts is not lost
(scripts/demo-lib.sh): the script runs a stand-in program through demo_run,
and a Ctrl-C (SIGINT to the whole process group), a Ctrl-\\ (SIGQUIT to
it) or a supervisor's SIGTERM (to the script alone) comes at many moments of
its start, from before the child exists to after the program took the
signal itself. The stand-in, like the tools, takes the signals itself only
some time after it started (the libraries it loads first); a child that a
script starts with & begins with SIGINT and SIGQUIT ignored, so a program
that inherited that, or a stop handed on before the program ran, lost the
signal, and the script waited 5 s and killed it (a Ctrl-\\ did nothing to
the program and ended the script without its clean-up). Each try must end
within a second and a half, with status 0, the stand-in gone.

usage: demo_lib_test.py SOURCE_DIR   (run under tests/support/isolated-run)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

STAND_IN = r"""
import signal, sys, time
# Its start-up: until it takes the signals itself, they have the handling
# it was started with.
time.sleep(float(sys.argv[1]))
def stop(number, frame):
    print("stand-in: stopped by", signal.Signals(number).name, flush=True)
    sys.exit(0)
signal.signal(signal.SIGINT, stop)
signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGQUIT, stop)
print("stand-in: ready", flush=True)
while True:
    time.sleep(1)
"""

DRIVER = r"""
set -euo pipefail
demo_cleanup() { :; }
. "$1/scripts/demo-lib.sh"
# A service beside the program, as the demos start them: stopped by the clean-up.
sleep 600 < /dev/null > /dev/null 2>&1 &
service=$!
demo_cleanup() { demo_stop_pids "$service"; echo "driver: cleaned up" >&2; }
echo "driver: starting" >&2
demo_run "$2" -c "$3" "$4"
echo "driver: the stand-in ended by itself" >&2
"""

# Offsets (s) after the script says it starts the program; the stand-in
# takes the signals 0.25 s after it started.
OFFSETS = [0, 0, 0, 0.0005, 0.001, 0.002, 0.003, 0.005, 0.008, 0.012, 0.02, 0.03, 0.05, 0.08, 0.12, 0.18, 0.25, 0.4]
STARTUP = 0.25


def marked(mark):
    """The processes that carry the try's mark in their environment."""
    found = []
    entry = ("DEMO_LIB_TEST_MARK=" + mark).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if entry in f.read().split(b"\0") and not zombie(int(name)):
                    found.append(int(name))
        except OSError:
            pass
    return found


def one_try(source, stop, offset, work):
    driver = os.path.join(work, "driver.sh")
    with open(driver, "w") as f:
        f.write(DRIVER)
    log = open(os.path.join(work, "out.txt"), "w+")
    # As a terminal starts it: a session and process group of its own, with
    # SIGINT's default handling.
    script = subprocess.Popen(
        ["bash", driver, source, sys.executable, STAND_IN, str(STARTUP)],
        stdin=subprocess.DEVNULL,
        stdout=log,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
        restore_signals=True,
        env=dict(os.environ, DEMO_LIB_TEST_MARK=work),
    )
    # Waits for the script's word that it starts the program.
    line = script.stderr.readline()
    if "driver: starting" not in line:
        script.kill()
        return f"the driver did not start: {line}"
    if offset:
        time.sleep(offset)
    sent = time.monotonic()
    if stop in ("INT", "QUIT"):
        os.killpg(script.pid, signal.Signals["SIG" + stop])
    else:
        os.kill(script.pid, signal.SIGTERM)
    try:
        errors = script.communicate(timeout=10)[1]
    except subprocess.TimeoutExpired:
        os.killpg(script.pid, signal.SIGKILL)
        errors = script.communicate()[1]
        return f"SIG{stop} {offset * 1000:.1f} ms into the start: the script did not end within 10 s\n{errors}"
    took = time.monotonic() - sent
    log.seek(0)
    printed = log.read() + line + errors
    problems = []
    if script.returncode != 0:
        problems.append(f"status {script.returncode}")
    if took > 1.5:
        problems.append(f"ended {took:.2f} s after the signal")
    if "did not end within 5 s" in errors:
        problems.append("the stand-in was killed")
    if "driver: cleaned up" not in errors:
        problems.append("no clean-up")
    # Nothing of it left (a process that is ending may take a moment).
    deadline = time.monotonic() + 3
    alive = marked(work)
    while alive and time.monotonic() < deadline:
        time.sleep(0.05)
        alive = marked(work)
    if alive:
        problems.append(f"left running: {alive}")
        for p in alive:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
    if problems:
        return f"SIG{stop} {offset * 1000:.1f} ms into the start: " + ", ".join(problems) + "\n" + printed
    return ""


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def main():
    source = sys.argv[1]
    failures = []
    tries = 0
    for stop in ("INT", "TERM", "QUIT"):
        for offset in OFFSETS:
            with tempfile.TemporaryDirectory() as work:
                tries += 1
                why = one_try(source, stop, offset, work)
                if why:
                    failures.append(why)
    for failure in failures:
        print("demo_lib_test:", failure)
    print(f"demo_lib_test: {tries} tries, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
