# What the demo scripts share (sourced by scripts/run, run-com, run-kvhub and
# run-dealing): their build step, and how they end on SIGINT, SIGTERM or
# SIGQUIT, whether it comes from the terminal (Ctrl-C or Ctrl-\: the whole
# process group) or to the script alone (a supervisor, `timeout`). Bash runs
# a trap only once its foreground command has ended, so each step that takes
# time runs as a child the script waits for: the trap then runs at once,
# hands the signal on to the child, waits for it to end, and the script ends
# with status 0, its EXIT trap (demo_cleanup, which the script defines)
# stopping what it started.

# The child the script waits for (its pid, and what a signal goes to: the
# pid or its process group), and the signal that stopped the demo. A stop
# reaches the child only once it can take it (demo_hand_on): until then it
# is still this shell's copy, or a program started with the signal ignored.
demo_pid=
demo_target=
demo_what=
demo_stopped=
demo_starting=
demo_handed=

# A child started with & begins as a copy of this shell, in which a signal
# runs the trap it copied and is lost, and bash ignores SIGINT and SIGQUIT
# in it (a shell without job control does so for what it runs in the
# background); the program it then runs would start with them ignored, a
# Ctrl-C before it takes SIGINT itself would be lost and a Ctrl-\ would do
# nothing. So each program starts under env with the default handling of
# the three signals, and a stop is handed on only once the child runs a
# program of its own that does not ignore it.
demo_env=()
if env --default-signal=INT,TERM,QUIT true 2> /dev/null; then
  demo_env=(env --default-signal=INT,TERM,QUIT)
fi

# demo_takes PID SIGNAL: the process runs a program of its own (its command
# line is no longer this shell's) that does not ignore SIGNAL.
demo_takes() {
  local key value bit
  bit=$((1 << ($(kill -l "$2") - 1)))
  ! cmp -s "/proc/$$/cmdline" "/proc/$1/cmdline" 2> /dev/null || return 1
  while read -r key value; do
    if [ "$key" = SigIgn: ]; then
      [ $((16#$value & bit)) -eq 0 ]
      return
    fi
  done 2> /dev/null < "/proc/$1/status"
  return 1
}

# Hands the stop on to the child, once, as soon as it can take it.
demo_hand_on() {
  [ -z "$demo_handed" ] && [ -n "$demo_pid" ] && [ -n "$demo_target" ] || return 0
  demo_takes "$demo_pid" "$demo_stopped" || return 0
  if kill -s "$demo_stopped" -- "$demo_target" 2> /dev/null; then
    demo_handed=1
  fi
}

demo_on_signal() {
  demo_stopped=$1
  trap '' INT TERM QUIT
  printf '%s: stopping on SIG%s\n' "${0##*/}" "$1" >&2
  if [ -z "$demo_pid" ] && [ -z "$demo_starting" ]; then
    exit 0
  fi
  demo_hand_on
}

demo_on_exit() {
  trap '' INT TERM QUIT
  trap - EXIT
  demo_cleanup
}

trap 'demo_on_signal INT' INT
trap 'demo_on_signal TERM' TERM
trap 'demo_on_signal QUIT' QUIT
trap demo_on_exit EXIT

# Waits for the child; its exit status. After a stop, the child has a few
# seconds to end (then it is killed) and the script ends.
demo_wait() {
  local status=0
  while [ -z "$demo_stopped" ]; do
    status=0
    # A trapped signal ends the wait at once, while the child may still run.
    wait "$demo_pid" || status=$?
    [ -n "$demo_stopped" ] || break
  done
  if [ -n "$demo_stopped" ]; then
    for _ in $(seq 250); do
      kill -0 "$demo_pid" 2> /dev/null || break
      demo_hand_on
      sleep 0.02
    done
    if kill -0 "$demo_pid" 2> /dev/null; then
      printf '%s: %s did not end within 5 s of SIG%s: killed\n' "${0##*/}" "$demo_what" "$demo_stopped" >&2
      kill -s KILL -- "$demo_target" 2> /dev/null || true
    fi
    # No second wait: one for a child the first has already reaped waits
    # for the script's other children (the services) instead.
    exit 0
  fi
  demo_pid=
  demo_target=
  return "$status"
}

# demo_run COMMAND...: runs COMMAND, in the script's process group, and
# waits for it.
demo_run() {
  demo_what=${1##*/}
  demo_handed=
  demo_starting=1
  "${demo_env[@]}" "$@" &
  demo_target=$!
  demo_pid=$!
  demo_starting=
  demo_wait
}

# demo_run_group COMMAND...: the same with COMMAND and its children in a
# session of their own, signalled together (a build and its compilers).
demo_run_group() {
  demo_what=${1##*/}
  demo_handed=
  demo_starting=1
  setsid "${demo_env[@]}" "$@" &
  demo_target=-$!
  demo_pid=$!
  demo_starting=
  demo_wait
}

# Demos started side by side in one tree (the suite runs them so) take turns
# at its build: two builds at once would write the same files.
build_targets() {
  if command -v flock > /dev/null; then
    demo_run_group flock "$build" cmake --build "$build" -j "$jobs" --target "$@"
  else
    demo_run_group cmake --build "$build" -j "$jobs" --target "$@"
  fi
}

# Stops the processes given (SIGTERM) and waits for them, a few seconds at
# most before they are killed.
demo_stop_pids() {
  local pid
  for pid in "$@"; do
    kill -s TERM "$pid" 2> /dev/null || true
  done
  for pid in "$@"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.02
    done
    kill -s KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
}

# demo_start_gateway PROGRAM OUT LOG: starts the gateway PROGRAM in a session
# of its own (a Ctrl-C at the terminal does not reach it: the script stops
# it in order), on the port WYV_PORT names, or with 0 on one it picks itself,
# with its output in OUT, and waits until it serves local clients. Its pid
# goes to demo_gateway, and its port, read from its log LOG ("Local clients
# are served on port: N"), to demo_gateway_port: the port is never picked
# here and let go, for another program to take before the gateway does.
# Returns 1 when it does not serve within 10 s.
demo_gateway=
demo_gateway_port=
demo_start_gateway() {
  local found
  setsid "$1" < /dev/null > "$2" 2>&1 &
  demo_gateway=$!
  demo_gateway_port=
  for _ in $(seq 100); do
    found=$(sed -n 's/.*Local clients are served on port: \([0-9][0-9]*\).*/\1/p' "$3" 2> /dev/null || true)
    if [ -n "$found" ]; then
      demo_gateway_port=${found%%$'\n'*}
      return 0
    fi
    # One that ended (a zombie until it is waited for) serves nothing.
    [ -e "/proc/$demo_gateway" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$demo_gateway/status" 2> /dev/null ||
      break
    sleep 0.1
  done
  return 1
}
