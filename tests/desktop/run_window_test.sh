#!/usr/bin/env bash
# End-to-end test of the desktop program under a virtual X server.
#
#   run_window_test.sh NUVRA_EXECUTABLE TEST_PAGE_DIR ARTIFACT_DIR
#
# Starts the real `nuvra` in a throwaway home (own session bus, XDG folders whose only
# http/https/mailto/file handler is a fake browser that appends each URL to a file) with a
# test page as its front end. The page checks the API and the bridge and reports through
# open_external_url; this script checks the report, the window, a second launch, the close
# paths (Ctrl+Q on the first run, SIGTERM on the second) and the persistence of the port and
# of the page's storage. A screenshot is kept in ARTIFACT_DIR. Exit 77 (skipped) only when
# xvfb-run is missing.
set -u

NUVRA=$(readlink -f "$1")
PAGE_DIR=$(readlink -f "$2")
ARTIFACT_DIR=$3
WAIT_LIMIT=${NUVRA_WINDOW_TEST_WAIT:-180}   # seconds; generous for slow machines

if [[ "${NUVRA_WINDOW_TEST_INNER:-}" != "1" ]]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed (make test-deps installs it)"
    exit 77
  fi
  for tool in dbus-run-session curl; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test-deps installs it)"; exit 1; }
  done
  mkdir -p "$ARTIFACT_DIR"
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/nuvra-window-test.XXXXXX")
  NUVRA_WINDOW_TEST_INNER=1 NUVRA_WINDOW_TEST_WORK="$WORK" \
    xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" "$NUVRA" "$PAGE_DIR" "$(readlink -f "$ARTIFACT_DIR")"
  status=$?
  # Keep the program's logs with the screenshot, then drop the throwaway home.
  cp "$WORK"/run*.log "$ARTIFACT_DIR"/ 2>/dev/null
  rm -rf "$WORK"
  exit $status
fi

# ---- inside the virtual display and the private session bus ----
WORK=$NUVRA_WINDOW_TEST_WORK
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

# Polls `condition` (a command) every 0.2 s until it succeeds or `limit` seconds pass.
wait_until() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.2
  done
}

url_decode() { local value="${1//+/ }"; printf '%b' "${value//%/\\x}"; }

setup_home() {
  export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/share"
  export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime" NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset BROWSER GTK_USE_PORTAL

  cat > "$WORK/fake-browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >> "$WORK/opened.log"
SCRIPT
  chmod +x "$WORK/fake-browser"
  local types="x-scheme-handler/http x-scheme-handler/https x-scheme-handler/mailto x-scheme-handler/file x-scheme-handler/javascript x-scheme-handler/data x-scheme-handler/nuvra text/plain text/html application/octet-stream inode/directory"
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=Test browser"
    echo "Exec=$WORK/fake-browser %u"
    echo "NoDisplay=true"
    echo "MimeType=$(echo "$types" | tr ' ' ';');"
  } > "$XDG_DATA_HOME/applications/nuvra-test-browser.desktop"
  {
    echo "[Default Applications]"
    for type in $types; do echo "$type=nuvra-test-browser.desktop"; done
  } > "$XDG_CONFIG_HOME/mimeapps.list"

  # The program's own environment: its data, the test page, and no outside service.
  export PORTFOLIO_DATA_DIR="$WORK/data" NUVRA_FRONTEND_DIR="$WORK/frontend"
  for name in MARKET_DATA_PROXY_URL UPDATE_MANIFEST_URL PAYMENT_WORKER_URL YAHOO_FINANCE_URL THAI_GOLD_FEED_URL \
      LISTING_SERVICE_URL TELEMETRY_INGEST_URL GOOGLE_OAUTH_AUTH_URL GOOGLE_OAUTH_TOKEN_URL GOOGLE_AD_MANAGER_API_URL \
      GOOGLE_ADSENSE_API_URL YOUTUBE_ANALYTICS_API_URL LAZADA_AUTH_URL LAZADA_API_URL SHOPEE_API_URL \
      TIKTOKSHOP_AUTH_URL TIKTOKSHOP_TOKEN_URL TIKTOKSHOP_API_URL; do
    export "$name=http://127.0.0.1:9"
  done
  mkdir -p "$WORK/frontend"
  cp "$PAGE_DIR"/* "$WORK/frontend/"
  cd "$WORK" || exit 1
}

report_line() { grep -m1 '^https://nuvra.test/report?' "$WORK/opened.log" 2>/dev/null; }
has_report() { [[ -n "$(report_line)" ]]; }

# The value of `key` in the page's report.
report_value() {
  local query pair
  query=$(report_line); query=${query#*\?}
  local IFS='&'
  for pair in $query; do
    if [[ "${pair%%=*}" == "$1" ]]; then url_decode "${pair#*=}"; return 0; fi
  done
  return 1
}

expect_report() {
  local key=$1 expected=$2 actual
  actual=$(report_value "$key") || { fail "report lacks $key"; return; }
  if [[ "$actual" == "$expected" ]]; then pass "$key = $expected"; else fail "$key: expected '$expected', got '$actual'"; fi
}

main_window() { xdotool search --onlyvisible --name '^Nuvra$' 2>/dev/null | head -1; }
dialog_window() { xdotool search --onlyvisible --name '^Nuvra — ' 2>/dev/null | head -1; }
no_dialog() { [[ -z "$(dialog_window)" ]]; }
has_dialog() { [[ -n "$(dialog_window)" ]]; }
port_answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/api/health"; }
is_dead() { ! kill -0 "$1" 2>/dev/null; }

# Answers the two save dialogs the page opens: the first is cancelled, the second accepts
# a typed path. Keys sent before a dialog is ready for input are lost on a busy machine, so
# each answer is repeated (to that same dialog only) until the dialog closes.
dialog_gone() { [[ "$(dialog_window)" != "$1" ]]; }
press_escape() { xdotool windowfocus --sync "$1" key --clearmodifiers Escape; }
type_chosen_path() {
  xdotool windowfocus --sync "$1" key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$WORK/chosen.json"
  xdotool key --clearmodifiers Return
}
answer_until_closed() {
  local dialog=$1 answer=$2 attempt
  for attempt in 1 2 3 4 5; do
    dialog_gone "$dialog" && return 0
    "$answer" "$dialog" 2>/dev/null
    wait_until 8 dialog_gone "$dialog" && return 0
  done
  return 1
}
answer_save_dialogs() {
  wait_until "$WAIT_LIMIT" has_dialog || { fail "the first save dialog never appeared"; return; }
  answer_until_closed "$(dialog_window)" press_escape || fail "the cancelled dialog did not close"
  wait_until 60 has_dialog || { fail "the second save dialog never appeared"; return; }
  answer_until_closed "$(dialog_window)" type_chosen_path || fail "the second dialog did not take the typed path"
}

# Starts nuvra in the background; sets NUVRA_PID.
launch() {
  local log=$1
  "$NUVRA" > "$WORK/$log" 2>&1 &
  NUVRA_PID=$!
}

# Waits for the process to end; `how` says what was sent. Checks a clean stop.
expect_clean_exit() {
  local pid=$1 log=$2 port=$3
  if wait_until 60 is_dead "$pid"; then
    wait "$pid"; local status=$?
    [[ $status -eq 0 ]] && pass "nuvra exited with status 0" || fail "nuvra exited with status $status"
  else
    fail "nuvra did not end within 60 s of the close"; kill -KILL "$pid" 2>/dev/null; return
  fi
  grep -q 'INFO desktop server stopped' "$WORK/$log" && pass "the server was stopped" || fail "no 'server stopped' in $log"
  port_answers "$port" && fail "port $port still answers after the close" || pass "port $port is closed"
}

setup_home
have_xdotool=0
command -v xdotool >/dev/null && have_xdotool=1
((have_xdotool)) || note "xdotool is not installed: the save dialog and the Ctrl+Q close are not exercised"

# ---- first launch ----
# A remembered port away from the preferred range, so that window tests running side by side
# (each walks from 18537 otherwise) cannot take each other's port between the two runs.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
seed_port=$((20000 + RANDOM % 10000))
while listening "$seed_port"; do seed_port=$((20000 + RANDOM % 10000)); done
mkdir -p "$WORK/data"
printf '%s' "$seed_port" > "$WORK/data/last_port.txt"
printf '{"save_dialog": %s}' "$([[ $have_xdotool == 1 ]] && echo true || echo false)" > "$WORK/frontend/test-config.json"
launch run1.log
first_pid=$NUVRA_PID
((have_xdotool)) && answer_save_dialogs
if wait_until "$WAIT_LIMIT" has_report; then
  pass "the page reported back"
else
  fail "no report from the page within ${WAIT_LIMIT} s"
fi
port=$(cat "$WORK/data/last_port.txt" 2>/dev/null)
[[ "$port" == "$seed_port" ]] && pass "the remembered port $port was used" || fail "last_port.txt holds '$port', not $seed_port"
[[ "$(cat "$WORK/data/last_app_version.txt" 2>/dev/null)" == "1.1.6" ]] && pass "version sentinel written" \
  || fail "last_app_version.txt not written"
[[ -d "$WORK/data/webview" ]] && pass "web storage folder exists" || fail "no data/webview folder"

expect_report health ok
expect_report version 1.1.6
expect_report bridge present
expect_report launches 1
for name in file mailto javascript data nuvra upper_case_scheme space newline tab bare_scheme number boolean null \
    object list missing; do
  expect_report "refused_$name" false
done
expect_report raw_object_reply null
expect_report accepted true
report_value page_error >/dev/null && fail "page error: $(report_value page_error)"
if ((have_xdotool)); then
  expect_report save_cancelled ""
  expect_report save_chosen "$WORK/chosen.json"
fi

# Only the two http(s) links may have reached the browser, each exactly as sent.
grep -qxF 'http://example.invalid/accepted?a=1&b=$(touch${IFS}pwned)' "$WORK/opened.log" \
  && pass "the accepted link reached the browser unchanged" || fail "the accepted link did not reach the browser"
unexpected=$(grep -v -e '^https://nuvra.test/report?' -e '^http://example.invalid/accepted?' "$WORK/opened.log")
[[ -z "$unexpected" ]] && pass "nothing else was opened" || fail "opened unexpectedly: $unexpected"
[[ ! -e "$WORK/pwned" ]] && pass "the link was not run through a shell" || fail "a shell ran part of a link"

if ((have_xdotool)); then
  window=$(main_window)
  if [[ -n "$window" ]]; then
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    [[ "$geometry" == "1280x860" ]] && pass "window 'Nuvra' is 1280x860" || fail "window geometry $geometry"
  else
    fail "no visible window titled 'Nuvra'"
  fi
fi
import -window root "$ARTIFACT_DIR/desktop-window.png" && note "screenshot: $ARTIFACT_DIR/desktop-window.png"

# ---- a second launch hands over to the running one and ends ----
"$NUVRA" nuvra://open > "$WORK/run1-second.log" 2>&1 &
second_pid=$!
if wait_until 60 is_dead "$second_pid"; then
  wait "$second_pid"; status=$?
  [[ $status -eq 0 ]] && pass "a second launch handed over and ended" || fail "second launch exited with $status"
else
  fail "a second launch kept running"; kill -TERM "$second_pid" 2>/dev/null
fi
kill -0 "$first_pid" 2>/dev/null && pass "the first instance is still running" || fail "the first instance ended"
brought_forward() { grep -q 'bringing the window to the front' "$WORK/run1.log"; }
wait_until 30 brought_forward && pass "the running window was brought to the front" \
  || fail "the running instance did not hear of the second launch"
[[ $(grep -c 'INFO desktop Nuvra 1.1.6 on' "$WORK/run1.log" "$WORK/run1-second.log" | awk -F: '{s+=$2} END {print s}') -eq 1 ]] \
  && pass "only one server was started" || fail "the second launch started a server"

# ---- close the first window ----
if ((have_xdotool)) && [[ -n "$(main_window)" ]]; then
  note "closing with Ctrl+Q"
  for attempt in 1 2 3 4 5; do
    window=$(main_window)
    [[ -z "$window" ]] && break
    xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q 2>/dev/null
    wait_until 10 is_dead "$first_pid" && break
  done
else
  note "closing with SIGTERM"
  kill -TERM "$first_pid"
fi
expect_clean_exit "$first_pid" run1.log "$port"

# ---- second run: same port, stored page state kept; closed with SIGTERM ----
: > "$WORK/opened.log"
printf '{"save_dialog": false}' > "$WORK/frontend/test-config.json"
launch run2.log
second_run_pid=$NUVRA_PID
if wait_until "$WAIT_LIMIT" has_report; then
  pass "the page reported back on the second run"
  expect_report launches 2
  expect_report health ok
else
  fail "no report on the second run"
fi
[[ "$(cat "$WORK/data/last_port.txt")" == "$port" ]] && pass "the remembered port $port was used again" \
  || fail "the port changed to $(cat "$WORK/data/last_port.txt")"
note "closing with SIGTERM"
kill -TERM "$second_run_pid"
expect_clean_exit "$second_run_pid" run2.log "$port"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all window checks passed"
