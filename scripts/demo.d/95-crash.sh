# The last act: the client crashes (SIGSEGV) and the crash reporter shows; the report is sent.
# Under the private display the demo unticks the restart and clicks "发送报告" as a person
# would, then checks that the archive (the note and a dump that scripts/readdump reads) reached
# the crash account's "debugreport" folder and that the ping of code 22 arrived. On a person's
# display the reporter waits for the person. The client stays ended: this section comes last.
crash_reports="$DEMO_STATE/ftp/$(demo_ini ftp crash_user)/debugreport"
# Where the reporter's controls lie in its window (its layout, faultsend/faultsend_dlg.cpp).
crash_restart_box=(19 106)
crash_send_button=(207 155)

crash_checks() {
  local archive="" file unpacked dump code
  for file in "$crash_reports"/*.7z; do
    [ -e "$file" ] && [ "$(stat -c %Y "$file")" -ge "$crash_since" ] && archive=$file
  done
  [ -n "$archive" ] && code=0 || code=1
  demo_report "the archive arrived: ${archive:-none}" "$code"
  if [ -n "$archive" ]; then
    unpacked=$(mktemp -d "$DEMO_TMP/report.XXXXXX")
    7za x -y -o"$unpacked" "$archive" >/dev/null && [ -e "$unpacked/user.txt" ] && code=0 || code=1
    demo_report "it holds the note" "$code"
    dump=$(find "$unpacked" -maxdepth 1 -name '*.dmp' | head -n 1)
    if [ -n "$dump" ] && scripts/readdump "$dump" >"$DEMO_OUT/crash_dump.txt" 2>&1; then code=0; else code=1; fi
    demo_report "and a dump scripts/readdump reads ($DEMO_OUT/crash_dump.txt)" "$code"
    rm -rf "$unpacked"
  fi
  # A ping of this run: the records carry the time of their arrival.
  /usr/bin/python3 - "$DEMO_STATE/records/stats.jsonl" "$crash_since" <<'EOF' && code=0 || code=1
import json, sys
try:
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
except OSError:
    sys.exit(1)
pings = [json.loads(line) for line in lines if line.strip()]
sys.exit(0 if any(p.get("code") == 22 and p.get("time", 0) >= int(sys.argv[2]) for p in pings) else 1)
EOF
  demo_report "the statistics ping of code 22 arrived" "$code"
}

crash_act() {
  local code=0 window reporter
  demo_qiro_running || { demo_report "qiro runs, to crash" 1; return 0; }
  crash_since=$(date +%s)
  mkdir -p "$crash_reports"
  demo_say "kill -SEGV $QIRO_PID"
  kill -SEGV "$QIRO_PID"
  wait "$QIRO_PID" || code=$?
  QIRO_PID=
  QIRO_MAIN=
  demo_report "qiro ended by its crash handler (exit code $code)" "$code"
  window=$(demo_wait_window 错误报告 60) || { demo_report "the crash reporter shows" 1; return 0; }
  demo_report "the crash reporter shows" 0
  # The reporter is the demo's to end, should it still be there at the end.
  reporter=$(xdotool getwindowpid "$window" 2>/dev/null) || reporter=
  [ -n "$reporter" ] && DEMO_PIDS+=("$reporter")
  demo_wait_still "$window" || true
  demo_shot crash_report
  if [ "$DEMO_PRIVATE_DISPLAY" = 0 ]; then
    demo_say "The crash reporter waits for you: send the report (or not) to go on."
    demo_wait_window_gone "$window" 86400 || true
    if compgen -G "$crash_reports/*.7z" >/dev/null; then crash_checks; fi
    # With its restart ticked the reporter starts the client again: that one stays for you.
    if QIRO_MAIN=$(demo_wait_window "$DEMO_MAIN_TITLE" 10); then
      QIRO_PID=$(xdotool getwindowpid "$QIRO_MAIN" 2>/dev/null) || QIRO_PID=
      [ -n "$QIRO_PID" ] && DEMO_PIDS+=("$QIRO_PID")
      demo_say "The reporter started qiro again (pid ${QIRO_PID:-unknown})."
    fi
    return 0
  fi
  demo_say "Untick the restart, then a click on \"发送报告\"."
  demo_click "$window" "${crash_restart_box[@]}"
  demo_click "$window" "${crash_send_button[@]}"
  demo_wait_window_gone "$window" 60 && code=0 || code=1
  demo_report "the reporter closed after sending" "$code"
  crash_checks
}
crash_act
