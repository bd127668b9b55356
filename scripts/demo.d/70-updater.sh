# The updater: the update host offers 2.0.9.1; a click on "立即升级" downloads and runs it.
# The update host (the emulator's http/update/) offers 2.0.9.1 with a small executable package;
# the program folder's updater starts and shows its window over the client's main window
# (update_window.png); a click on "立即升级" (xdotool) brings the package under the emulator's
# throttle, a few seconds long (update_download.png); the tested package runs and writes a
# line into the emulator's state, which the check reads.
update_ran="$DEMO_STATE/update_run.log"
update_notes="$DEMO_STATE/http/update/qiro2/update"
update_package_path=/qiro2/pkg/qiro_2.0.9.1_setup
update_package="$DEMO_STATE/http/update$update_package_path"

update_offer() {
  local host md5
  host=$(demo_host update)
  # The package: a script that records its run; the padding after its end makes the download
  # last a few seconds under the throttle.
  rm -f "$update_ran"
  mkdir -p "$(dirname "$update_package")" "$update_notes"
  {
    echo '#!/bin/sh'
    echo '# qiro 2.0.9.1 setup (demo package): records that it ran.'
    printf 'echo "qiro 2.0.9.1 package ran: $0" >> %q\n' "$update_ran"
    echo 'exit 0'
    for _ in $(seq 6000); do echo '# ............................................................................'; done
  } >"$update_package"
  md5=$(md5sum "$update_package" | cut -d' ' -f1)
  cat >"$update_notes/update.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<update>
  <item>
    <force>false</force>
    <version>20901</version>
    <url>http://$host$update_package_path</url>
    <md5>$md5</md5>
    <size>$(stat -c %s "$update_package")</size>
    <date>2024-05-20</date>
    <note>2.0.9.1</note>
  </item>
</update>
EOF
  # The advance download before the window gets an error page once (so the window's download
  # does the work), and the update host sends about 96 KiB a second.
  demo_fault "{\"kind\": \"status\", \"role\": \"update\", \"path\": \"$update_package_path\", \"status\": 503, \"times\": 1}" >/dev/null
  demo_fault '{"kind": "throttle", "role": "update", "rate": 98304}' >/dev/null
}

update_act() {
  local mark window updater code=0
  update_offer
  mark=$(demo_log_mark)
  # Its temporary folder lies inside the demo's state, empty: a complete package left there
  # would run at once, without a download.
  mkdir -p -m 700 "$DEMO_STATE/update-tmp"
  TMPDIR="$DEMO_STATE/update-tmp" "$QIRO_APP/updater" >"$DEMO_OUT/updater.log" 2>&1 &
  updater=$!
  window=$(demo_wait_window updater) || {
    demo_report "the update window shows (see $DEMO_OUT/updater.log)" 1
    return 0
  }
  demo_report "the update window shows" 0
  # The release notes come from the update host into the window's browser.
  demo_wait_request "$mark" update GET /qiro2/update/update.html >/dev/null || true
  demo_wait_still "$window" || true
  demo_shot update_window
  mark=$(demo_log_mark)
  demo_say "A click on \"立即升级\"."
  demo_click_control "$window" updater.xml update_now
  demo_wait_request "$mark" update GET "$update_package_path" >/dev/null || code=1
  demo_report "the window's download asks for the package" "$code"
  sleep 1  # a second into the throttled transfer, so that its progress shows
  demo_shot update_download
  code=0
  demo_wait_until $((DEMO_TIMEOUT + 60)) demo_ended "$updater" || code=1
  demo_report "the updater ended after the package's run" "$code"
  wait "$updater" 2>/dev/null && code=0 || code=$?
  demo_say "the updater ended with $code"
  demo_wait_until 5 test -s "$update_ran" || true
  demo_check "the updater tested and ran the offered package ($update_ran)" \
    grep -q "qiro 2.0.9.1 package ran" "$update_ran"
  demo_check "qiro still runs" demo_qiro_running
  # The next start of the client must find nothing newer.
  rm -f "$update_notes/update.xml"
  demo_clear_faults
}
update_act
