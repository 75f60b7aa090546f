#!/usr/bin/env bash
# Replays a fuzzer's seeds (usage: replay-clean.sh FUZZER CORPUS..., under
# tests/support/isolated-run, whose TMPDIR starts empty), then checks that
# the process left nothing in its temporary folder: a target removes at exit
# whatever it made there, as the fuzzers' support does (tempFolder()).
set -u
"$@"
status=$?
left=$(ls -A "${TMPDIR:?}")
if [ -n "$left" ]; then
  echo "replay: ${1##*/} left in its temporary folder: $left" >&2
  status=1
fi
exit "$status"
