# The download: a page hands over a play address; the video survives a restart and arrives whole.
# A real FLV (the demo clip, made once with Debian's FFmpeg) titled "演示视频" is served by the
# media host as the video of the play page /v/demo.html, at 1 MB/s. A second qiro hands
# "play=" over (download_progress.png: the row's percent, speed and time left); qiro is closed
# with its close button while the download runs, its question answered "确定"; started again,
# the row is back, paused (download_restored.png); the address handed over again makes the
# download go on ("start=" in the request log), and at "完成" (download_done.png)
# Kivodownload/演示视频.flv is compared with the served file.
download_video="$DEMO_ROOT/build/demo-media/demo-video.flv"
download_served="$DEMO_STATE/http/media/flv/demo.flv"
download_part="$QIRO_APP/Kivodownload/演示视频.flv.udf"
download_finished="$QIRO_APP/Kivodownload/演示视频.flv"

download_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
download_holds() { [ "$(download_size "$1")" -gt "$2" ]; }

# The demo clip as an FLV of about 15 MB, made once.
download_serve() {
  if [ ! -s "$download_video" ]; then
    # Written aside and renamed, so an interrupted run leaves no half video behind.
    /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -i "$DEMO_CLIP" \
      -vf "scale=640:360,noise=alls=24:allf=t" -c:v flv -b:v 2000k -c:a libmp3lame -b:a 64k \
      -ar 44100 -f flv "$download_video.part"
    mv "$download_video.part" "$download_video"
  fi
  demo_serve media /flv/demo.flv "$download_video"
  printf '演示视频' >"$DEMO_STATE/http/media/flv/demo.title"
  demo_fault '{"kind": "throttle", "role": "media", "rate": 1000000}' >/dev/null
  demo_say "The media host serves a $(($(download_size "$download_served") / 1000000)) MB FLV titled 演示视频 as the video of"
  demo_say "the play page /v/demo.html, at 1 MB/s."
}

# download_hand_over MARK: hands the address over and sets download_query to the query of the
# video's first GET after MARK; fails when none came.
download_hand_over() {
  local code first
  code=$(demo_hand_over "kivoqiro://&play=http://$(demo_host main)/v/demo.html")
  demo_report "a second qiro handed \"play=\" over (exit code $code)" "$([ "$code" = 1 ] && echo 0 || echo 1)"
  download_query=
  demo_wait_request "$1" media GET /flv/demo.flv >/dev/null || return 1
  first=$(demo_requests "$1" media GET /flv/demo.flv)
  download_query=$(demo_json query <<<"${first%%$'\n'*}")
}

download_act() {
  local mark box kept code
  download_serve
  mark=$(demo_log_mark)
  download_hand_over "$mark" && code=0 || code=1
  demo_report "the download began (GET /flv/demo.flv on the media host)" "$code"
  demo_wait_until "$DEMO_TIMEOUT" download_holds "$download_part" 3000000 || true
  demo_check "the video arrives in Kivodownload/演示视频.flv.udf" download_holds "$download_part" 3000000
  demo_shot download_progress

  demo_say "qiro is closed with its close button while the download runs, and started again."
  demo_click_control "$QIRO_MAIN" default.xml closebtn
  # The question "有任务正在执行" (the message box, tip.xml, has no title).
  if box=$(demo_wait_window_sized 380 190); then
    demo_report "qiro asks before it closes (有任务正在执行)" 0
    # Drawn first: its buttons have their places once it is laid out.
    demo_wait_still "$box" || true
    demo_click_control "$box" tip.xml ok
  else
    demo_report "qiro asks before it closes (有任务正在执行)" 1
  fi
  demo_wait_until "$DEMO_TIMEOUT" demo_qiro_ended && code=0 || code=1
  demo_report "qiro ended after its question was answered \"确定\"" "$code"
  demo_stop_qiro
  kept=$(download_size "$download_part")
  demo_say "Kivodownload/演示视频.flv.udf holds $kept bytes"
  demo_start_qiro
  demo_click_control "$QIRO_MAIN" default.xml videodownload
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot download_restored
  demo_check "the partial file was kept as it was" test "$(download_size "$download_part")" = "$kept"

  demo_say "The address handed over again:"
  mark=$(demo_log_mark)
  download_hand_over "$mark" || true
  demo_say "the media host was asked for /flv/demo.flv?$download_query"
  demo_check "the download went on from the file's $kept bytes" \
    test "$download_query" = "start=$kept&dmode=1"
  demo_wait_until $((DEMO_TIMEOUT + 60)) test -e "$download_finished" || true
  # The row shows "完成" once it has stopped changing.
  demo_wait_still "$QIRO_MAIN" 10 || true
  demo_shot download_done
  demo_check "at \"完成\" Kivodownload/演示视频.flv is the served file, byte for byte" \
    cmp -s "$download_finished" "$download_served"
  demo_check "no partial file is left" test ! -e "$download_part"
  demo_clear_faults
}
download_act
