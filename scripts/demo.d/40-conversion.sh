# The conversion tab: the demo clip added through the file dialog, converted to the chosen preset.
# The tab is chosen and its "添加视频" clicked; in the file dialog ("Open") the clip's path is
# typed (Ctrl+L); the preset dialog's format and size are chosen with the keyboard (mp4, the
# fourth size, 640x480) and confirmed. The row converts (conversion_running.png) and ends at "完成"
# (conversion_done.png). With a check, Codec/MediaInfo reads the output's format and size,
# which must be the chosen ones, and after a restart the row is back.
conversion_db="$QIRO_APP/KivoData/qirodata.db"

conversion_row() {
  /usr/bin/python3 -c 'import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "select laststate, convertpath, format from v_transform where localpath=? order by id desc",
    (sys.argv[2],)).fetchall()
print("\t".join(str(v) for v in rows[0]) if rows else "")' "$conversion_db" "$DEMO_CLIP" 2>/dev/null || true
}
conversion_finished() { [ "$(conversion_row | cut -f1)" = 4 ]; }

conversion_act() {
  local dialog preset row output format size box width height code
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
  row=$(conversion_row)
  output=$(cut -f2 <<<"$row")
  format=$(sed -n 's/.*\$f\([a-z0-9]*\).*/\1/p' <<<"$(cut -f3 <<<"$row")")
  size=$(sed -n 's/.*\$u\([a-z0-9]*\).*/\1/p' <<<"$(cut -f3 <<<"$row")")
  demo_say "chosen: format $format, size $size; output $output"
  if demo_checking && [ -s "$output" ]; then
    case $size in
      small) box="208 176" ;; qvga) box="320 240" ;; hvga) box="480 320" ;; vga) box="640 480" ;; wvga) box="800 480" ;; *) box="0 0" ;;
    esac
    read -r width height <<<"$("$QIRO_APP/Codec/MediaInfo" --Inform='Video;%Width% %Height%' "$output")"
    demo_say "Codec/MediaInfo: $("$QIRO_APP/Codec/MediaInfo" --Inform='General;%Format% %Format_Profile%' "$output"), ${width}x${height}"
    demo_check "the output is an $format file" test "${output##*.}" = "$format" -a \
      -n "$("$QIRO_APP/Codec/MediaInfo" --Inform='General;%Format%' "$output" | grep -i 'MPEG-4\|3GP')"
    demo_check "its picture fits the chosen box ${box/ /x}, touching one side" \
      test "${width:-0}" -le "${box% *}" -a "${height:-0}" -le "${box#* }" -a \
      \( "${width:-0}" = "${box% *}" -o "${height:-0}" = "${box#* }" \)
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
