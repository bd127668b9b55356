# The conversion tab: the demo clip added through the file dialog, converted to the chosen preset.
# The tab is chosen and its "添加视频" clicked; in the file dialog ("Open") the clip's path is
# typed (Ctrl+L); the preset dialog's format and size are chosen with the keyboard (mp4, the
# fourth size, 640x480) and confirmed. The row converts (conversion_running.png) and ends at "完成"
# (conversion_done.png). A click on "设置" then opens the settings dialog at its conversion page
# (settings_conversion.png), where the choice is the stored default. With a check, the
# emulator's request log shows that the conversion server was asked for a command made for the
# clip, Codec/MediaInfo reads the output's format, size and frame rate, which must be what the
# chosen preset and that command ask for, and after a restart the row is back.
conversion_db="$QIRO_APP/KivoData/qirodata.db"
conversion_cmd_path=/vup/api/get_climbl_convert_cmd.php
conversion_cmd_records="$DEMO_STATE/records/convert_cmd.jsonl"

conversion_row() {
  /usr/bin/python3 -c 'import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "select laststate, convertpath, format from v_transform where localpath=? order by id desc",
    (sys.argv[2],)).fetchall()
print("\t".join(str(v) for v in rows[0]) if rows else "")' "$conversion_db" "$DEMO_CLIP" 2>/dev/null || true
}
conversion_finished() { [ "$(conversion_row | cut -f1)" = 4 ]; }

# The conversion defaults of the settings table: folder, format item, size item, "no asking".
conversion_defaults() {
  /usr/bin/python3 -c 'import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "select vtsavepath, vtfomat, vtsize, vtdefault from setting").fetchone()
print("\t".join(str(v) for v in row) if row else "")' "$conversion_db" 2>/dev/null || true
}

# conversion_command MARK: the command the conversion server sent for the last well-signed
# request recorded after line MARK of its record: FFmpeg's options, a tab, MP4Box's hint. The
# emulator records the request, not its reply, and makes the reply from the request alone
# (devsite/handlers/convert.py): its own rule, applied here to the recorded request.
conversion_command() {
  /usr/bin/python3 - "$DEMO_ROOT/devsite" "$conversion_cmd_records" "$1" <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[1])
from handlers import convert
try:
    lines = open(sys.argv[2], encoding="utf-8").read().splitlines()[int(sys.argv[3]):]
except FileNotFoundError:
    lines = []
for line in reversed(lines):
    record = json.loads(line)
    fields = record.get("fields") or {}
    container, size = fields.get("container_type"), fields.get("video_type")
    preset = convert._presets().get(container, {}).get(size)
    if record.get("verified") and preset:
        print(convert._trans_msg(fields, container, preset) + "\t" + convert.CONTAINERS[container])
        break
EOF
}

# What a command's FFmpeg options ask for: "WIDTH HEIGHT RATE CONTAINER" (empty when unknown).
conversion_asked() {
  sed -n 's/.*scale=\([0-9]*\):\([0-9]*\).* -r \([0-9.]*\) .* -f \([a-z0-9]*\) .*/\1 \2 \3 \4/p' <<<"$1"
}

# conversion_output_matches ASKED WIDTH HEIGHT RATE CONTAINER: the output's picture, frame rate
# and container are the asked ones.
conversion_output_matches() {
  local asked_width asked_height asked_rate asked_container
  read -r asked_width asked_height asked_rate asked_container <<<"$1"
  [ -n "$asked_rate" ] && [ "$2" = "$asked_width" ] && [ "$3" = "$asked_height" ] &&
    [ "$5" = "$asked_container" ] &&
    awk -v a="$asked_rate" -v b="$4" 'BEGIN { d = a - b; exit !(b != "" && d < 0.01 && d > -0.01) }'
}

# The settings dialog opened with "设置", its conversion page chosen and shot, then closed with
# its close button, which keeps everything as it was.
conversion_settings_page() {
  local settings defaults code=0
  demo_click_control "$QIRO_MAIN" default.xml setting
  if ! settings=$(demo_wait_window "设置中心"); then
    demo_report "a click on 设置 opens the settings dialog (设置中心)" 1
    return 0
  fi
  demo_report "a click on 设置 opens the settings dialog (设置中心)" 0
  demo_wait_still "$settings" || true
  demo_click_control "$settings" setting.xml video_transform_s
  demo_wait_still "$settings" 10 || true
  demo_shot settings_conversion "$settings"
  defaults=$(conversion_defaults)
  demo_say "the stored conversion defaults: folder $(cut -f1 <<<"$defaults"), format" \
    "$(cut -f2 <<<"$defaults"), size $(cut -f3 <<<"$defaults"), used without asking:" \
    "$(cut -f4 <<<"$defaults")"
  demo_check "the preset dialog's choice is the stored default (\$fmp4, \$uvga)" \
    test "$(cut -f2,3 <<<"$defaults")" = $'$fmp4\t$uvga'
  demo_click_control "$settings" setting.xml close
  demo_wait_window_gone "$settings" || code=1
  demo_report "the settings dialog closed with its close button" "$code"
}

conversion_act() {
  local dialog preset row output format size box width height rate code mark records command asked
  demo_click_control "$QIRO_MAIN" default.xml videotranform
  demo_wait_still "$QIRO_MAIN" || true
  demo_shot conversion_empty
  demo_click_control "$QIRO_MAIN" default.xml emptytran hide=switch show=vtransform_empty
  if ! dialog=$(demo_wait_window "Open"); then
    demo_report "the file dialog opens" 1
    return 0
  fi
  demo_report "the file dialog opens" 0
  demo_wait_still "$dialog" || true
  demo_focus "$dialog"
  demo_key ctrl+l
  demo_type "$DEMO_CLIP"
  demo_shot conversion_file_dialog
  demo_key Return
  if ! preset=$(demo_wait_window "TransformSelect_dialog"); then
    demo_report "the preset dialog opens (选择转换格式)" 1
    return 0
  fi
  demo_report "the preset dialog opens (选择转换格式)" 0
  demo_wait_still "$preset" || true
  # The format: the second one (mp4); the size: the fourth of its sizes (640x480).
  demo_click_control "$preset" transform_selectdlg.xml fomat_select
  demo_key Escape Down
  demo_click_control "$preset" transform_selectdlg.xml size_select
  demo_key Escape Down Down Down
  demo_wait_still "$preset" 5 || true
  demo_shot conversion_preset "$preset"
  # The requests and the conversion server's records from here on are this conversion's.
  mark=$(demo_log_mark)
  records=0
  [ -e "$conversion_cmd_records" ] && records=$(wc -l <"$conversion_cmd_records")
  demo_click_control "$preset" transform_selectdlg.xml ok_s
  demo_wait_window_gone "$preset" || true
  demo_wait_until "$DEMO_TIMEOUT" test -n "$(conversion_row)" && code=0 || code=1
  demo_report "the clip is a row of the conversion list" "$code"
  row=$(conversion_row)
  demo_say "its stored row: state, output, parameters: ${row//$'\t'/, }"
  # At once: the row shows "转换中" and its percent while the encoder runs, for seconds only.
  demo_shot conversion_running
  sleep 1.5
  demo_shot conversion_running2
  demo_wait_until 300 conversion_finished && code=0 || code=1
  demo_report "the row reached \"完成\"" "$code"
  demo_wait_still "$QIRO_MAIN" 10 || true
  demo_shot conversion_done
  conversion_settings_page
  row=$(conversion_row)
  output=$(cut -f2 <<<"$row")
  format=$(sed -n 's/.*\$f\([a-z0-9]*\).*/\1/p' <<<"$(cut -f3 <<<"$row")")
  size=$(sed -n 's/.*\$u\([a-z0-9]*\).*/\1/p' <<<"$(cut -f3 <<<"$row")")
  demo_say "chosen: format $format, size $size; output $output"
  if demo_checking && [ -s "$output" ]; then
    case $size in
      small) box="208 176" ;; qvga) box="320 240" ;; hvga) box="480 320" ;; vga) box="640 480" ;; wvga) box="800 480" ;; *) box="0 0" ;;
    esac
    read -r width height rate <<<"$("$QIRO_APP/Codec/MediaInfo" --Inform='Video;%Width% %Height% %FrameRate%' "$output")"
    demo_say "Codec/MediaInfo: $("$QIRO_APP/Codec/MediaInfo" --Inform='General;%Format% %Format_Profile%' "$output"), ${width}x${height}, $rate frames a second"
    demo_check "the output is an $format file" test "${output##*.}" = "$format" -a \
      -n "$("$QIRO_APP/Codec/MediaInfo" --Inform='General;%Format%' "$output" | grep -i 'MPEG-4\|3GP')"
    demo_check "its picture fits the chosen box ${box/ /x}, touching one side" \
      test "${width:-0}" -le "${box% *}" -a "${height:-0}" -le "${box#* }" -a \
      \( "${width:-0}" = "${box% *}" -o "${height:-0}" = "${box#* }" \)
    # By the server's command: its request is in the log, and the output has the picture and
    # the frame rate the command asked for (a conversion by the local preset keeps the rate at
    # the preset's, 15 for this size, where the server allows the clip's 25).
    demo_wait_request -t 5 "$mark" upload_api POST "$conversion_cmd_path*" >/dev/null && code=0 || code=1
    demo_report "the client asked the conversion server for a command (POST $conversion_cmd_path)" "$code"
    command=$(conversion_command "$records")
    asked=$(conversion_asked "$(cut -f1 <<<"$command")")
    demo_say "the server's command for FFmpeg: $(cut -f1 <<<"$command")"
    demo_say "and for MP4Box: $(cut -f2 <<<"$command")"
    demo_check "the output is what that command asked for: $(awk '{ print $1 "x" $2 ", " $3 " frames a second, " $4 }' <<<"$asked")" \
      conversion_output_matches "$asked" "$width" "$height" "$rate" "$format"
    demo_say "qiro is closed and started again."
    demo_close_qiro
    demo_start_qiro
    demo_click_control "$QIRO_MAIN" default.xml videotranform
    demo_wait_still "$QIRO_MAIN" || true
    demo_shot conversion_restored
    demo_check "the finished row is still stored after the restart" conversion_finished
  fi
}
conversion_act
