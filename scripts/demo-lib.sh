# What the demo scripts share (sourced by scripts/run, run-com, run-kvhub and
# run-dealing): their build step, and how they end on SIGINT or SIGTERM,
# whether it comes from the terminal (Ctrl-C: the whole process group) or to
# the script alone (a supervisor, `timeout`). Bash runs a trap only once its
# foreground command has ended, so each step that takes time runs as a child
# the script waits for: the trap then runs at once, hands the signal on to
# the child, waits for it to end, and the script ends with status 0, its EXIT
# trap (demo_cleanup, which the script defines) stopping what it started.

# The child the script waits for (its pid, and what a signal goes to: the
# pid or its process group), and the signal that stopped the demo.
demo_pid=
demo_target=
demo_what=
demo_stopped=

demo_on_signal() {
  demo_stopped=$1
  trap '' INT TERM
  printf '%s: stopping on SIG%s\n' "${0##*/}" "$1" >&2
  if [ -z "$demo_pid" ]; then
    exit 0
  fi
  kill -s "$1" -- "$demo_target" 2>/dev/null || true
}

demo_on_exit() {
  trap '' INT TERM
  trap - EXIT
  demo_cleanup
}

trap 'demo_on_signal INT' INT
trap 'demo_on_signal TERM' TERM
trap demo_on_exit EXIT

# Waits for the child; its exit status. After a stop, the child has a few
# seconds to end (then it is killed) and the script ends.
demo_wait() {
  local status=0
  while :; do
    status=0
    wait "$demo_pid" || status=$?
    # A trapped signal ends the wait at once, while the child may still run.
    if [ -n "$demo_stopped" ] && kill -0 "$demo_pid" 2> /dev/null; then
      for _ in $(seq 100); do
        kill -0 "$demo_pid" 2> /dev/null || break
        sleep 0.05
      done
      if kill -0 "$demo_pid" 2> /dev/null; then
        printf '%s: %s did not end within 5 s of SIG%s: killed\n' "${0##*/}" "$demo_what" "$demo_stopped" >&2
        kill -s KILL -- "$demo_target" 2> /dev/null || true
      fi
      continue
    fi
    break
  done
  demo_pid=
  demo_target=
  [ -z "$demo_stopped" ] || exit 0
  return "$status"
}

# demo_run COMMAND...: runs COMMAND, in the script's process group, and
# waits for it.
demo_run() {
  demo_what=${1##*/}
  if [ "$demo_what" = env ]; then
    for demo_what in "${@:2}"; do
      case $demo_what in *=*) ;; *) break ;; esac
    done
    demo_what=${demo_what##*/}
  fi
  "$@" &
  demo_pid=$!
  demo_target=$demo_pid
  demo_wait
}

# demo_run_group COMMAND...: the same with COMMAND and its children in a
# session of their own, signalled together (a build and its compilers).
demo_run_group() {
  demo_what=${1##*/}
  setsid "$@" &
  demo_pid=$!
  demo_target=-$demo_pid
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
