# The FLV player: a short FLV made by FFmpeg, "Reelvia register", and the player playing it.
# FFmpeg makes a 30 s FLV (Sorenson video, MP3 sound) in the demo's state; "Reelvia register"
# writes the `.flv` association into the demo's registry and ends without a window; then
# "Reelvia <file>" shows the player, titled "FLV 播放器 --- demo.flv", which plays the file
# about two seconds after its start (player.png). The demo checks that the picture moves and
# ends the player at its end.
player_folder="$DEMO_STATE/player"
player_file="$player_folder/demo.flv"

# The window's picture, twice half a second apart: a playing video changes it.
player_moves() {
  local x y w h first second
  read -r x y w h <<<"$(demo_window_geometry "$1")"
  first=$(gm import -window root -crop "${w}x${h}+${x}+${y}" ppm:- 2>/dev/null | md5sum)
  sleep 0.5
  second=$(gm import -window root -crop "${w}x${h}+${x}+${y}" ppm:- 2>/dev/null | md5sum)
  [ "$first" != "$second" ]
}

player_act() {
  local code=0 window pid registry="$XDG_DATA_HOME/qiro/registry/HKEY_CLASSES_ROOT.reg"
  mkdir -p "$player_folder"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=30 \
    -f lavfi -i sine=frequency=440:duration=30 -c:v flv1 -c:a libmp3lame -ar 44100 \
    -f flv "$player_file" || code=1
  demo_report "FFmpeg made a short FLV ($player_file)" "$code"
  code=0
  "$QIRO_APP/Reelvia" register >>"$DEMO_OUT/player.log" 2>&1 || code=1
  demo_report "\"Reelvia register\" ended at once" "$code"
  demo_check "the association names the player's program ($registry)" \
    grep -q "FlashVideo.KivoFlashVideo" "$registry"

  "$QIRO_APP/Reelvia" "$player_file" >>"$DEMO_OUT/player.log" 2>&1 &
  pid=$!
  DEMO_PIDS+=("$pid")
  window=$(demo_wait_window "FLV 播放器 --- demo.flv") || {
    demo_report "the player shows, titled \"FLV 播放器 --- demo.flv\" (see $DEMO_OUT/player.log)" 1
    return 0
  }
  demo_report "the player shows, titled \"FLV 播放器 --- demo.flv\"" 0
  # The file starts about two seconds after the player: from then on its picture moves.
  demo_check "its picture moves: the file plays" demo_wait_until 20 player_moves "$window"
  demo_shot player "$window"
}

player_act
