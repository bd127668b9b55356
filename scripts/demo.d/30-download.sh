# The download tab: a page hands over a play address; the video arrives, survives a restart and ends as a file.
#
# A real FLV (made once with Debian's ffmpeg, kept in build/demo-media/) titled "演示视频" is
# served by the emulator's media host at 1 MB/s. A second qiro hands "play=" with its play page
# over; the row shows its percent, speed and time left (screenshot). qiro is closed with its
# close button while the download runs (its question answered "确定") and started again: the
# row is back, paused. The address handed over again resumes the file ("?start=" in the
# request log) and at "完成" the file is the served one, byte for byte.

download_make_video() {
  local dir=$DEMO_ROOT/build/demo-media
  DOWNLOAD_VIDEO=$dir/demo.flv
  [ -s "$DOWNLOAD_VIDEO" ] && return 0
  mkdir -p "$dir"
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 60 -vf "noise=alls=24:allf=t" \
    -c:v flv -b:v 2000k -c:a libmp3lame -b:a 64k -f flv -y "$dir/demo.part.flv" &&
    mv "$dir/demo.part.flv" "$DOWNLOAD_VIDEO"
}

# download_row_stored PAGE: the client's database holds a download row of that page.
download_row_stored() {
  /usr/bin/python3 - "$QIRO_APP/KivoData/qirodata.db" "$1" <<'EOF'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "select count(*) from v_download where playurl = ?", (sys.argv[2],)).fetchone()
sys.exit(0 if rows[0] == 1 else 1)
EOF
}

# The size of a file, 0 while it is missing.
download_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# download_holds FILE BYTES: the file holds more than that many bytes.
download_holds() { [ "$(download_size "$1")" -gt "$2" ]; }

# Answers the close question of a busy client with "确定": the question is the shown window of
# the message box's size (tip.xml, 380 x 190).
download_confirm_close() {
  local box="" id width height
  for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null || true); do
    read -r _ _ width height <<<"$(demo_window_geometry "$id")"
    [ "$width" = 380 ] && [ "$height" = 190 ] && box=$id
  done
  [ -n "$box" ] || return 1
  demo_wait_still "$box" || true
  demo_shot download_close_question "$box"
  demo_click_control "$box" tip.xml ok
}

download_run() {
  download_make_video || demo_fail "ffmpeg could not make the demo video"
  local served=$DEMO_STATE/http/media/flv/demo.flv
  demo_serve media /flv/demo.flv "$DOWNLOAD_VIDEO"
  printf '演示视频' >"$DEMO_STATE/http/media/flv/demo.title"
  demo_say "The media host serves a $(($(download_size "$served") / 1000000)) MB FLV as the video of" \
    "the play page /v/demo.html, titled 演示视频, at 1 MB/s."
  demo_fault '{"kind": "throttle", "role": "media", "rate": 1000000}' >/dev/null

  local page="http://$(demo_host main)/v/demo.html"
  local part="$QIRO_APP/Kivodownload/演示视频.flv.udf"
  local done_file="$QIRO_APP/Kivodownload/演示视频.flv"
  local mark code
  mark=$(demo_log_mark)
  code=$(demo_hand_over "kivoqiro://&play=$page")
  demo_check "a second qiro handed \"play=$page\" over (exit code 1)" test "$code" = 1
  demo_check "qiro asked the site for the page's video (qiro_down_flv.php)" \
    demo_wait_request "$mark" upload_api POST /vup/api/qiro_down_flv.php
  demo_check "the download began (GET /flv/demo.flv on the media host)" \
    demo_wait_request "$mark" media GET /flv/demo.flv
  # Three seconds of data: the row has shown a percent, a speed and a time left by then.
  demo_wait_until 30 download_holds "$part" 3000000 || true
  demo_check "the video arrives in Kivodownload/演示视频.flv.udf" download_holds "$part" 3000000
  demo_shot download_progress

  demo_say "qiro is closed with its close button while the download runs, and started again."
  demo_click_control "$QIRO_MAIN" default.xml closebtn
  demo_wait_until 10 download_confirm_close || demo_report "qiro asked before it closed" 1
  demo_wait_until 20 demo_qiro_ended || true
  demo_check "qiro ended after its question was answered \"确定\"" demo_qiro_ended
  demo_stop_qiro
  demo_check "the row was stored (v_download of KivoData/qirodata.db)" download_row_stored "$page"
  local kept
  kept=$(download_size "$part")
  demo_say "Kivodownload/演示视频.flv.udf holds $kept bytes."
  demo_start_qiro
  demo_click_control "$QIRO_MAIN" default.xml videodownload
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot download_restored
  demo_check "the file was not touched while qiro did not run" \
    test "$(download_size "$part")" = "$kept"

  mark=$(demo_log_mark)
  code=$(demo_hand_over "kivoqiro://&play=$page")
  demo_check "the address handed over again (exit code 1)" test "$code" = 1
  local resumed query=""
  resumed=$(demo_wait_request "$mark" media GET /flv/demo.flv) || resumed=
  [ -n "$resumed" ] && query=$(demo_json query <<<"$resumed")
  demo_say "the media host was asked for \"/flv/demo.flv?$query\""
  case "$query" in
    start=*"&dmode=1") code=0 ;;
    *) code=1 ;;
  esac
  demo_report "the download went on from the file's bytes (start=N&dmode=1)" "$code"
  demo_wait_until 60 test -e "$done_file" || true
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot download_done
  demo_check "at \"完成\" Kivodownload/演示视频.flv is the served file, byte for byte" \
    cmp -s "$done_file" "$served"
  demo_check "no partial file is left" test ! -e "$part"
  demo_clear_faults
}
download_run
