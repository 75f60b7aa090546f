#!/usr/bin/env bash
# Runs one demo script of the README for a few seconds, its build step
# against the suite's build included (a target it names that is gone fails
# here), and checks its output for the lines the README promises (and for
# none of the lines that show it broken). Then what the run left: nothing in
# the working folder, no ERROR or WARN line in any log, every file the
# user's own. With hold another program takes the port of the demo's gateway
# the moment it can, from the time the demo names it to its end: between
# the demo's steps, or before its gateway listens, is what it gets where the
# demo lets the port go; the demo must work the same.
# With int, quit or term the demo runs without an end of its own and is
# stopped once it shows its data: SIGINT or SIGQUIT to its whole process
# group (a Ctrl-C or Ctrl-\ at the terminal) or SIGTERM to the script alone
# (a supervisor); it must end
# at once, with status 0, having stopped everything it started (no process
# of it left) and logged no error. With start (start-rtdclient: run-kvhub's
# second program) the Ctrl-C comes the moment the demo's foreground program
# starts, in several runs, a few milliseconds later each time: before the
# program takes the signal itself, it must not be lost.
# usage: demo-test.sh DEMO BUILD_DIR [full|hold|int|quit|term|start|start-rtdclient]   (run under tests/support/isolated-run)
set -u
demo=$1
build=$2
stop=${3:-}
hold=
[ "$stop" != hold ] || hold=1
[ "$stop" != full ] && [ "$stop" != hold ] || stop=
source=${WYV_SOURCE_DIR:?}
# The program whose start the stop comes at (start@OFFSET: one run, OFFSET
# seconds after the start).
starting=
offset=0
case $stop in
  start*@*)
    offset=${stop#*@}
    stop=${stop%@*}
    case $demo in
      run) starting=wyvcli ;;
      run-com) starting=wyvcomhost ;;
      run-kvhub) starting=kvhost ;;
      run-dealing) starting=ostrhost ;;
    esac
    [ "$stop" = start ] || starting=${stop#start-}
    stop=int
    ;;
  start | start-*)
    failed=0
    for offset in 0 0.002 0.01 0.03; do
      bash "$0" "$demo" "$build" "$stop@$offset" || failed=1
    done
    exit "$failed"
    ;;
esac
out=${WYV_TEST_TMP:-${TMPDIR:-/tmp}}/$demo${starting:+-$starting-$offset}.out

# The library's fixed waits (3 s after Init, 10 s before a relogin), shorter.
export WYV_COM_WAIT_DIVISOR=10
required=()
forbidden=()
# Lines of a value that never changes: shown once, not with every update.
once=()
# What shows that a stopped demo runs its main program: the line the stop waits for.
flowing=
case $demo in
  run)
    # The gateway's own port setting: left unset, every run would ask for 5110,
    # and a run beside another would reach the other's gateway; with 0 the
    # gateway picks a port itself.
    # Ended by the Ctrl-C below; the seconds only bound a run it missed.
    export WYV_RUN_SECONDS=60 WYV_PORT=0
    required=('^Message: PriceUpd:.* Address: BHP\.EQ\.ASX;' '^Message: PriceUpd:.* Address: CBA\.EQ\.ASX;'
              '^Message: TradeUpd:.* Address: BHP\.EQ\.ASX;' '^run: stopped; logs and data of this run are in '
              # prices in the currency unit, times as local time
              '^Message: PriceUpd:.*; LastPrice: [0-9]+\.[0-9]{3};'
              '^Message: TradeUpd:.*; TradeTime: 20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ')
    flowing='^Message: PriceUpd:'
    ;;
  run-com)
    export WYV_RUN_SECONDS=1
    required=('^OnConnectionStatus ConnectionStatus=Online$' '^property UserName demo$'
              # the host's version, as the service gives it
              '^property HostVersion wyvsim [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' '^OrderView\.OnStatusChanged ViewStatus=Synchronised$'
              "^OrderView\\.OnUpdate AccountId='FLOW1' ClOrderID='B1' MarketOrderID='S2' "
              # the order sent on the account: its answer, then its report in the view
              "^OrderStatusChanged ClOrdId='[^']+' SeatsErrorCode=0 ErrorText='' Status=New$"
              "^OrderView\\.OnUpdate AccountId='FLOW1' ClOrderID='[^']+' MarketOrderID='W1' .* Symbol='BHP' Side=Buy .* Price=1\\.200 "
              # the order's life that the service plays for the account: new, part filled, cancelled
              "^OrderView\\.OnUpdate AccountId='FLOW1' ClOrderID='N1' MarketOrderID='SN1' .* ExecType=New OrdStatus=New "
              # a part-filled order's row: what it is of, what is filled and what is left
              "^OrderView\\.OnUpdate AccountId='FLOW1' ClOrderID='N1' MarketOrderID='SN1' .* Symbol='[A-Z]+' Side=(Buy|Sell) .* OrderQty=[1-9][0-9]* .* ExecType=Trade OrdStatus=PartiallyFilled .* LeavesQty=[1-9][0-9]* CumQty=[1-9][0-9]* "
              "^OrderView\\.OnUpdate AccountId='FLOW1' ClOrderID='N1' MarketOrderID='SN1' .* ExecType=Cancelled OrdStatus=Cancelled "
              '^OnConnectionStatus ConnectionStatus=Disconnected$')
    # every value named, none shown as the library's null marker, no absent one as a number
    forbidden=('^failed ' '^timeout ' 'NULL_' "^OrderView\\.OnUpdate '" '^OnConnectionStatus [0-9]'
               '^OnOMSStatusChanged [0-9]' '^property (ConnectionStatus|OnlineStatus) [0-9]' 'Status=-1'
               ' (MaxFloor|LeavesQty|CumQty)=-1 ' ' OrdType=0 ')
    flowing='^OrderView\.OnUpdate '
    ;;
  run-kvhub)
    export WYV_RUN_SECONDS=5
    required=('^OnConnectionStateChange Connected$' '^OnRequireWendrixUsernamePassword '
              '^EQ100001 OnDataStatusChange Synchronised$'
              "^EQ100001   Name = '" '^EQ100001   Last = [0-9]+\.[0-9]{3}$' "^EQ100001   GicsSector = 'Materials'$"
              # a field an equity does not hold, by the word for it
              '^EQ100001   ExpiryDate = empty$' '^EQ100001   CallOrPut = empty$'
              '^login ready$' '^update 1 [0-9.]+$' '^update 2 [0-9]+$')
    # states by name; an equity has no expiry and is no call
    forbidden=('Source not supported' 'Insufficient Permissions' '^timeout$' 'OnConnectionStateChange [0-9]'
               'OnDataStatusChange [0-9]' '^OnLog [0-9]' ' = $' ' = date ' '[0-9]\.[0-9]{4,}0$')
    [ -n "$stop" ] || once=("^EQ100001   GicsSector = 'Materials'$" "^EQ100001   GicsIndustryGroup = 'Materials'$")
    # Ctrl-C in kvhost's run, SIGTERM in rtdclient's.
    flowing='^EQ100001 OnValuesChange$'
    [ "$stop" != term ] || flowing='^connect 1 '
    ;;
  run-dealing)
    export WYV_RUN_SECONDS=1
    # the state by name, money with its cents, prices in their instrument's decimals
    required=('^start: 0$' '^notice system state Ready$' '^ready$' '^instrument 6 EUR/USD$' '^instrument 7 XAU/USD$'
              '^account 501 equity -?[0-9]+\.[0-9]{2} cash -?[0-9]+\.[0-9]{2}$'
              '^position account 501 EUR/USD Buy 100000$' '^order 9001 account 501 XAU/USD Buy 3 at 1250\.00$'
              '^modify order 9001 \(4 lots at 1375\.00\): 0$'
              '^notice issue-order id [0-9]+$' '^notice modify-order id [0-9]+$' '^notice cancel-order id [0-9]+$'
              '^finish: 0$' '^done$')
    forbidden=('^notice error ')
    flowing='^ready$'
    ;;
  *)
    echo "demo-test: unknown demo $demo" >&2
    exit 2
    ;;
esac

work=$PWD
# The processes of this test but this script and its callers: those that
# carry its temporary folder in their environment.
leftover() {
  [ -n "${WYV_TEST_TMP:-}" ] || return 0
  env -u WYV_TEST_TMP python3 - "$WYV_TEST_TMP" << 'PY'
import os, sys
mark = ("WYV_TEST_TMP=" + sys.argv[1]).encode()
mine, pid = set(), os.getpid()
while pid > 1:
    mine.add(pid)
    try:
        pid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        break
for entry in os.listdir("/proc"):
    if not entry.isdigit() or int(entry) in mine:
        continue
    try:
        if mark in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
            print(entry, open(f"/proc/{entry}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace"))
    except OSError:
        pass
PY
}
failed=0
# `run` ends on a Ctrl-C in its ordinary test too.
[ "$demo" != run ] || [ -n "$stop" ] || stop=int
if [ -n "$stop" ]; then
  if [ "$demo" = run ] && [ "${3:-full}" = full ]; then
    # Once every stream it promises flows.
    flows() {
      for line in "${required[@]}"; do
        case $line in '^run: stopped'*) continue ;; esac
        grep -Eq -- "$line" "$out" 2>/dev/null || return 1
      done
    }
  else
    # A run with no end of its own but the signal.
    export WYV_RUN_SECONDS=600
    [ "$demo" != run-dealing ] || unset WYV_RUN_SECONDS
    # kvhost's own end, for rtdclient's run to get its SIGTERM (or its Ctrl-C as it starts).
    [ "$demo$stop" != run-kvhubterm ] && [ "$starting" != rtdclient ] || WYV_RUN_SECONDS=2
    required=("^$demo: stopping on SIG${stop^^}$" "^$demo: stopped; logs")
    # The host ends in order, its own way, on the signal the script hands on
    # (one stopped as it starts may end before it takes the signal itself).
    [ -n "$starting" ] || required+=("^stopped by SIG${stop^^}$")
    flows() { grep -Eq -- "$flowing" "$out" 2>/dev/null; }
  fi
  forbidden+=(' did not end within 5 s of SIG')
  # As a terminal starts it: with SIGINT's and SIGQUIT's default handling,
  # which bash takes from a command it runs in the background.
  setsid env --default-signal=INT,QUIT "$source/scripts/$demo" "$build" 2 < /dev/null > "$out" 2>&1 &
  leader=$!
  if [ -n "$starting" ]; then
    # The Ctrl-C once the program has started below the script, OFFSET on.
    if ! python3 - "$leader" "$starting" "$offset" << 'PY'; then
import os, signal, sys, time
leader, program, offset = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
mark = ("/bin/" + program).encode()
def below(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    kids = [int(k) for k in f.read().split()]
                found += kids
                todo += kids
        except OSError:
            pass
    return found
deadline = time.monotonic() + 120
while time.monotonic() < deadline and os.path.exists(f"/proc/{leader}"):
    for pid in below(leader):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.endswith(mark) for a in args):
            time.sleep(offset)
            os.killpg(leader, signal.SIGINT)
            sys.exit(0)
    time.sleep(0.0005)
sys.exit(f"demo-test: {program} did not start")
PY
      failed=1
    fi
  else
    for _ in $(seq 1200); do
      flows && break
      kill -0 "$leader" 2>/dev/null || break
      sleep 0.1
    done
  fi
  if [ -n "$starting" ]; then
    :
  elif [ "$stop" = term ]; then
    kill -TERM "$leader" 2>/dev/null
  else
    kill "-${stop^^}" -- "-$leader" 2>/dev/null
  fi
  # It ends at once; the bound is only there for a demo that did not.
  for _ in $(seq 300); do
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$leader" 2>/dev/null; then
    echo "demo-test: $demo did not end within 30 s of its SIG${stop^^}" >&2
    failed=1
    kill -KILL -- "-$leader" 2>/dev/null
  fi
  wait "$leader"
  status=$?
  # What it started ends with it (a process that is ending may take a moment).
  left=
  for _ in $(seq 100); do
    left=$(leftover)
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "demo-test: $demo left running:" >&2
    printf '%s\n' "$left" >&2
    failed=1
  fi
elif [ -n "$hold" ]; then
  "$source/scripts/$demo" "$build" 2 < /dev/null > "$out" 2>&1 &
  leader=$!
  # Binds and listens on the gateway's port, once the demo names it, as soon
  # as it is free, and holds it until the demo ends.
  python3 - "$leader" "$out" << 'PY' &
import os, re, socket, sys, time
leader, out = int(sys.argv[1]), sys.argv[2]
def running():
    try:
        return open(f"/proc/{leader}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
port, held = None, None
while running():
    if port is None:
        try:
            found = re.search(r"gateway on 127\.0\.0\.1:([0-9]+)", open(out, errors="replace").read())
        except OSError:
            found = None
        port = int(found.group(1)) if found else None
    elif held is None:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            s.listen(1)
            held = s
            print(f"demo-test: took the gateway's port {port} while the demo ran", file=sys.stderr)
        except OSError:
            s.close()
    time.sleep(0.002)
PY
  holder=$!
  wait "$leader"
  status=$?
  wait "$holder"
else
  "$source/scripts/$demo" "$build" 2 < /dev/null > "$out" 2>&1
  status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "demo-test: $demo ended with status $status" >&2
  failed=1
fi
# Every program logs into its log folder: the working folder stays empty.
left=$(ls -A "$work")
if [ -n "$left" ]; then
  echo "demo-test: $demo left files in the working folder: $left" >&2
  failed=1
fi
run=$(sed -n 's/^[a-z-]*: stopped; logs.* are in //p' "$out" | tail -1)
if [ -z "$run" ] || [ ! -d "$run" ]; then
  echo "demo-test: $demo did not name its run's folder" >&2
  failed=1
else
  # A healthy run logs no error or warning, in any log of any program.
  errors=$(grep -rsE '(ERROR|WARN): ' "$run" --include='*.log' --include='*.out' || true)
  if [ -n "$errors" ]; then
    echo "demo-test: $demo logged errors or warnings:" >&2
    printf '%s\n' "$errors" >&2
    failed=1
  fi
  # And speaks of this platform, spelt right.
  words=$(grep -rsE 'Winsock|Succesfuly|DLL ' "$run" --include='*.log' || true)
  if [ -n "$words" ]; then
    echo "demo-test: $demo logged words of another platform or misspelt:" >&2
    printf '%s\n' "$words" >&2
    failed=1
  fi
  # Logs, output and data are the user's own.
  open=$(find "$run" \( \( -type f -perm /077 \) -o \( -type d -perm /077 \) \) -printf '%m %p\n')
  if [ -n "$open" ]; then
    echo "demo-test: $demo left files others may read:" >&2
    printf '%s\n' "$open" >&2
    failed=1
  fi
fi
for line in "${required[@]}"; do
  if ! grep -Eq -- "$line" "$out"; then
    echo "demo-test: $demo did not show a line matching: $line" >&2
    failed=1
  fi
done
for line in "${once[@]}"; do
  count=$(grep -Ec -- "$line" "$out")
  if [ "$count" -ne 1 ]; then
    echo "demo-test: $demo showed $count lines matching: $line (once wanted)" >&2
    failed=1
  fi
done
for line in "${forbidden[@]}"; do
  if grep -Eq -- "$line" "$out"; then
    echo "demo-test: $demo showed a line matching: $line" >&2
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "---- what $demo printed ----" >&2
  cat "$out" >&2
fi
exit "$failed"
