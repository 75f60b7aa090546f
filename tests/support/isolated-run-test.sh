#!/usr/bin/env bash
# isolated-run stops what its command leaves running: a reader of its output
# sees the end as soon as the command ends, and the leftovers are gone.
set -u
runner="$(dirname "$0")/isolated-run"
marker="wyv-leftover-$$-$RANDOM"
start=$(date +%s)
# Two children outlive their parent, holding its output; the command fails.
out=$("$runner" bash -c "exec -a $marker sleep 60 & exec -a $marker sleep 60 & exit 3" 2>&1 | cat)
took=$(( $(date +%s) - start ))
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
[ "$took" -lt 20 ] || fail "the output stayed open for $took s"
for cmdline in /proc/[0-9]*/cmdline; do
  IFS= read -r -d '' first <"$cmdline" 2>/dev/null || continue
  [ "$first" = "$marker" ] && fail "a leftover still runs"
done
case "$out" in *"stopped 2 process(es)"*) ;; *) fail "the stop was not reported" ;; esac
case "$out" in *"exit status 3"*) ;; *) fail "the command's status was not kept" ;; esac
# A command that leaves nothing behind passes quietly.
out=$("$runner" true 2>&1) || fail "a passing command failed"
[ -z "$out" ] || fail "a passing command printed: $out"
# Below a temporary folder too deep for socket paths the run's folder is made
# under /tmp, and the sockets made in it fit a socket address.
deep="/tmp/$(printf 'd%.0s' {1..60})/fuzz-work/x/tmp"
rt=$(TMPDIR="$deep" "$runner" bash -c 'echo "$XDG_RUNTIME_DIR"') || fail "a run below a deep folder failed"
case "$rt" in /tmp/wyvt.*/rt) ;; *) fail "the run's folder is $rt" ;; esac
[ $(( ${#rt} + 9 + 41 )) -le 107 ] || fail "$rt is too deep for an RPC endpoint"
echo "ok"
