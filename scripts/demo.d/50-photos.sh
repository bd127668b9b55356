# Photos: a page hands a photo over, its album is chosen, its package goes up and is confirmed.
# A 1600 x 1200 "长城.jpg" is made with Debian's GraphicsMagick and the photo host's FTP is
# slowed down to 150 KB/s. A second qiro hands "picurl=" over; the album dialog asks for the
# album (photo_album.png): a person chooses one, and with none there (--check) the demo clicks
# its "确定" as a person would. The row goes up (photo_uploading.png) and is confirmed
# (photo_done.png: "完成"); the package the photo account received and the album host's
# confirmation are listed. After a restart the row is back as "完成" (photo_restored.png).
photos_file="$DEMO_OUT/长城.jpg"

# The package the photo account holds (the newest), and the album host's answers.
photos_package() { ls -t "$DEMO_STATE/ftp/$(demo_ini ftp photo_user)"/*_sp.tar 2>/dev/null | head -n 1; }
photos_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
# A third of the package is there: the row has reported its progress by then (once a second).
photos_arriving() { [ "$(photos_size "$(photos_package)")" -gt 400000 ]; }
# The p_upload rows of the client's database: "path|progress|photo id|member".
photos_stored() {
  /usr/bin/python3 - "$QIRO_APP/KivoData/qirodata.db" <<'EOF'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "select localpath, progress, photoidentify, username from p_upload")
for row in rows:
    print("|".join(str(v) for v in row))
EOF
}
photos_finished_stored() { photos_stored | grep -qE "^$photos_file\|100\|[1-9][0-9]*\|demo$"; }
photos_listed() { demo_wait_request "$1" album GET /album/api/albumsList.php >/dev/null; }

photos_act() {
  local mark dialog handover code confirm answer package
  gm convert -size 1600x1200 plasma:fractal -quality 95 "$photos_file"
  demo_fault '{"kind": "throttle", "role": "upload_ftp", "rate": 150000}' >/dev/null
  demo_say "The photo $photos_file ($(photos_size "$photos_file") bytes, 1600 x 1200); the photo host's FTP at 150 KB/s."

  mark=$(demo_log_mark)
  # The second qiro ends once the running one has taken its command line, which asks for the
  # album first.
  "$QIRO_APP/qiro" "kivoqiro://&picurl=$photos_file" >>"$DEMO_OUT/qiro.log" 2>&1 &
  handover=$!
  DEMO_PIDS+=("$handover")
  if ! dialog=$(demo_wait_window album_select); then
    demo_report "the album dialog opens" 1
    return 0
  fi
  demo_report "the album dialog opens" 0
  demo_check "it asked the album host for the member's albums" photos_listed "$mark"
  demo_wait_still "$dialog" || true
  demo_shot photo_album
  if ! demo_checking; then
    demo_say "Choose the album in the dialog (the demo chooses for you after 60 s)."
    demo_wait_window_gone "$dialog" 60 || true
  fi
  if demo_window_shown "$dialog"; then
    demo_click_control "$dialog" album_selectdlg.xml select_ok
    demo_check "a click on \"确定\" closed the dialog" demo_wait_window_gone "$dialog" 10
  fi
  demo_wait_until 20 demo_ended "$handover" || true
  code=0
  wait "$handover" 2>/dev/null || code=$?
  demo_report "a second qiro handed \"picurl=\" over (exit code $code)" "$([ "$code" = 1 ] && echo 0 || echo 1)"

  demo_check "the package arrives on the photo account" demo_wait_until 60 photos_arriving
  demo_shot photo_uploading
  if confirm=$(demo_wait_request -t 120 "$mark" album POST /album/api/superUpload.php); then
    answer=$(tail -n 1 "$DEMO_STATE/records/album.jsonl" | demo_json answer)
    demo_check "the album host confirmed the photo (its id $answer)" test "$answer" -gt 0
  else
    demo_report "the album host confirmed the photo" 1
  fi
  demo_wait_until 10 photos_finished_stored || true
  demo_wait_still "$QIRO_MAIN" 10 || true
  demo_shot photo_done
  package=$(photos_package) || true
  if [ -n "$package" ]; then
    demo_say "The photo account received $package ($(photos_size "$package") bytes):"
    /usr/bin/python3 -c 'import sys, tarfile
for m in tarfile.open(sys.argv[1]):
    print("      %-44s %8d" % (m.name, m.size))' "$package"
  fi
  [ -n "${confirm:-}" ] && demo_say "The confirmation: $(demo_json body <<<"$confirm") -> $answer"
  demo_check "the row is stored as finished" photos_finished_stored
  demo_clear_faults

  demo_say "qiro is closed with its close button (nothing is busy: no question) and started again."
  demo_close_qiro
  demo_start_qiro
  demo_click_control "$QIRO_MAIN" default.xml photoupload
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot photo_restored
  demo_check "the finished row is back from the database" photos_finished_stored
}
photos_act
