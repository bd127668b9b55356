# The video upload: a video handed over goes up to the fastest upload host, and its form is filled.
# The upload API answers a speed-test time of 2 s (qiro, started again, reads it) and the three
# upload hosts take uploads at different rates. A second qiro hands "UpFile=|<video>" (12 s of
# the demo clip) over; the row tests the network, uploads with percent, speed and time left
# (upload_progress.png) and, confirmed, opens its information form (upload_done.png). The
# title, introduction, a tag and a channel are typed and clicked into the form as a person
# does and saved: the site gets them with the video's id (update_videoinfo), which qiro's
# stored row holds too. With a check, the chosen host's file is compared with the video.
upload_video="$DEMO_OUT/upload/demo-upload.mp4"
upload_title="海边的假日"
upload_rates=(upload_host1:500000 upload_host2:1200000 upload_host3:300000)

upload_records() { cat "$DEMO_STATE/records/$1.jsonl" 2>/dev/null || true; }
upload_has_record() { [ -n "$(upload_records "$1")" ]; }

# upload_row_click CONTROL [STATE...]: a click on a control of the first row of the upload
# list, where the row's layout puts it at the list's width (the form open when asked).
upload_row_click() {
  local control=$1 list row_left row_top row_right _b x left top right bottom
  shift
  list=$(demo_rect "$QIRO_MAIN" default.xml videoupload_list page=switch:0 show=operator_bar) ||
    return 1
  read -r row_left row_top row_right _b <<<"$list"
  x=$("$DEMO_ROOT/build/bin/layout_position" "$QIRO_APP/skin/qiroRes.ui" videoupload_item.xml \
    $((row_right - row_left)) 282 "$control" show=expend show=videoname show=NwriteInfo \
    hide=writeInfo "$@") || return 1
  read -r left top right bottom <<<"$x"
  demo_click "$QIRO_MAIN" $((row_left + (left + right) / 2)) $((row_top + (top + bottom) / 2))
}

# upload_type_into CONTROL TEXT: a click into a text field of the open form, what it holds
# erased, then the text.
upload_type_into() {
  upload_row_click "$1" || return 1
  demo_key End
  xdotool key --delay 5 --repeat 40 BackSpace
  demo_type "$2"
}

# upload_real_upload_began: the upload hosts hold a second name besides the speed test's trial.
upload_real_upload_began() {
  [ "$(find "$DEMO_STATE/upload_hosts" -type f -size +100k -printf '%f\n' 2>/dev/null |
    sort -u | wc -l)" -ge 2 ]
}

upload_prepare() {
  mkdir -p "$(dirname "$upload_video")"
  # A short piece of the demo clip of about 8 MB: more than the network buffers take at once,
  # so that the row shows the upload's progress, and up within seconds.
  /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -t 12 -i "$DEMO_CLIP" \
    -vf "scale=640:360,noise=alls=24:allf=t" -c:v libx264 -preset veryfast -b:v 5000k \
    -maxrate 5000k -bufsize 2000k -c:a copy "$upload_video"
  demo_say "The video: $upload_video ($(stat -c %s "$upload_video") bytes, 12 s of the demo clip)."
  # The upload API's settings with a short speed-test trial; the client reads them at start.
  /usr/bin/python3 - "$DEMO_ROOT/devsite" "$DEMO_STATE/http/upload_api/vup/api/get_allowed_list.php" <<'EOF'
import json, os, sys
sys.path.insert(0, sys.argv[1])
from handlers.upload_config import PICTURES, VIDEOS
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
json.dump({"result": "1", "errormsg": "", "debugmsg": "", "retry": "0", "retry_interval": "0",
           "picture_list": PICTURES, "video_list": VIDEOS, "check_speed_time": "2"},
          open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
EOF
  local entry
  for entry in "${upload_rates[@]}"; do
    demo_fault "{\"kind\": \"throttle\", \"role\": \"${entry%%:*}\", \"rate\": ${entry#*:}}" >/dev/null
  done
  demo_say "The upload API answers a speed-test time of 2 s; the upload hosts take"
  demo_say "${upload_rates[*]} bytes per second."
}

upload_act() {
  local mark code saved check record vid host name stored entry before
  upload_prepare
  demo_say "qiro is started again, so that it reads the upload settings."
  demo_close_qiro
  mark=$(demo_log_mark)
  demo_start_qiro
  demo_wait_request "$mark" upload_api POST /vup/api/get_allowed_list.php >/dev/null && code=0 || code=1
  demo_report "qiro read the upload settings (get_allowed_list)" "$code"
  demo_click_control "$QIRO_MAIN" default.xml videoupload
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot upload_empty

  mark=$(demo_log_mark)
  code=$(demo_hand_over "kivoqiro://&UpFile=|$upload_video")
  demo_report "a second qiro handed \"UpFile=\" over (exit code $code)" "$([ "$code" = 1 ] && echo 0 || echo 1)"
  demo_wait_request -t 60 "$mark" upload_api POST /vup/api/check_video.php >/dev/null && code=0 || code=1
  demo_report "the upload was checked (check_video)" "$code"
  code=1
  for entry in "${upload_rates[@]}"; do
    demo_wait_request -t 30 "$mark" "${entry%%:*}" STOR '*' >/dev/null && code=0
  done
  demo_report "the speed test sent trials to the upload hosts" "$code"
  # The upload itself: its percent, speed and time left on the row.
  demo_wait_until 60 upload_real_upload_began && code=0 || code=1
  demo_report "the video goes up to the host the speed test chose" "$code"
  sleep 3  # the row shows the progress once a second
  demo_shot upload_progress
  demo_wait_until 120 upload_has_record save_videoinfo || true
  record=$(upload_records save_videoinfo | tail -n 1)
  demo_check "the upload was confirmed (save_videoinfo)" test -n "$record"
  demo_wait_still "$QIRO_MAIN" 10 || true
  demo_shot upload_done

  if demo_checking && [ -n "$record" ]; then
    host=$(demo_json role <<<"$record")
    name=$(/usr/bin/python3 -c 'import json, sys
print(json.loads(sys.stdin.read())["fields"]["v_file"])' <<<"$record")
    demo_say "the video went to $host as $name"
    demo_check "the host's file is the video, byte for byte" \
      cmp -s "$upload_video" "$(find "$DEMO_STATE/upload_hosts/$host" -name "$name" | head -n 1)"
  fi

  demo_say "The form, open by itself: a title, an introduction, a tag and a channel, then save."
  mark=$(demo_log_mark)
  before=$(upload_records update_videoinfo | wc -l)
  upload_type_into videoname "$upload_title"
  upload_type_into introduction "demo upload"
  upload_type_into key1 "holiday"
  upload_row_click ly
  demo_shot upload_form
  upload_row_click saveinfoNo
  demo_wait_until 20 test "$(upload_records update_videoinfo | wc -l)" -gt "$before" || true
  saved=$(upload_records update_videoinfo | tail -n +$((before + 1)) | tail -n 1)
  check=$(/usr/bin/python3 -c 'import json, sys
line = sys.stdin.read().strip()
f = json.loads(line)["fields"] if line else {}
print(f.get("vid", ""), f.get("subject", ""))' <<<"$saved")
  vid=${check%% *}
  demo_say "update_videoinfo got vid $vid, subject \"${check#* }\""
  demo_check "the site got the typed title with the video's id" test "${check#* }" = "$upload_title"
  stored=$(/usr/bin/python3 -c 'import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("select vid from v_upload where localpath=?", (sys.argv[2],)).fetchall()
print(rows[0][0] if rows else "")' "$QIRO_APP/KivoData/qirodata.db" "$upload_video" 2>/dev/null) || stored=
  demo_say "qiro's stored row of the upload holds vid ${stored:-none}"
  demo_check "the stored upload record holds the confirmed video's id, the one sent" \
    test -n "$vid" -a "$stored" = "$vid"
  demo_wait_still "$QIRO_MAIN" 10 || true
  demo_shot upload_saved
  demo_clear_faults
}
upload_act
