# The demo's video, and (with a check) its conversion by the program folder's Codec tools.
# Makes DEMO_CLIP (60 s, 1280x720, H.264 and AAC, from FFmpeg's lavfi test sources) once, kept
# in build/demo-media/ across runs, for the sections after this one. With a check it also
# converts the clip as the client converts to the 3gp "small" preset, through Codec/ffmpeg
# and Codec/MP4Box, and reads the result back with Codec/MediaInfo.
DEMO_CLIP="$DEMO_ROOT/build/demo-media/demo-clip.mp4"

clip_make() {
  [ -s "$DEMO_CLIP" ] && return 0
  mkdir -p "$(dirname "$DEMO_CLIP")"
  # Written aside and renamed, so an interrupted run leaves no half clip behind.
  /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest \
    -f mp4 "$DEMO_CLIP.part"
  mv "$DEMO_CLIP.part" "$DEMO_CLIP"
}

clip_convert() {
  local codec="$QIRO_APP/Codec" target="$DEMO_OUT/demo-clip.3gp" work="$DEMO_OUT/convert-work"
  local tool profile="" video="" audio="" options
  for tool in ffmpeg MP4Box MediaInfo; do
    [ -x "$codec/$tool" ] || { demo_report "demo clip: $codec/$tool is there" 1; return 0; }
  done
  rm -rf "$work" "$target" "$target.temp"
  mkdir -p "$work"
  # The client's encoder options for the 3gp "small" preset (box 208x176) and a 1280x720 source.
  options="  -vf scale=208:118,unsharp=3:3:1.0:0:0:0.0,format=yuv420p -vcodec libx264 -bufsize 100.00k
 -maxrate 100.00k -crf 24 -coder 0 -flags +loop  -flags2 -wpred-dct8x8+mbtree -wpredp 0 -cmp +chroma
 -partitions +parti8x8+partp8x8 -me_method hex -me_range 16  -g 250 -keyint_min 25 -sc_threshold 40
 -i_qfactor 0.71 -b_strategy 2 -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -bf 0 -refs 1 -directpred 3
 -trellis 0 -subq 6 -r 8.00 -threads 1   -acodec libfaac -ac 2 -ar 8000 -ab 25.00k    -f 3gp  -y "
  # shellcheck disable=SC2086  # the options are split into words as the client's runner splits them
  if "$codec/ffmpeg" -hide_banner -loglevel error -i "$DEMO_CLIP" $options "$target.temp" &&
    "$codec/MP4Box" -tmp "$work" -3gp "$target.temp" -out "$target" >/dev/null; then
    profile=$("$codec/MediaInfo" --Inform='General;%Format_Profile%' "$target")
    video=$("$codec/MediaInfo" --Inform='Video;%Width%x%Height% %Format%' "$target")
    audio=$("$codec/MediaInfo" --Inform='Audio;%Format%' "$target")
  fi
  rm -rf "$work" "$target.temp"
  [[ $profile == 3GPP* ]] && demo_report "demo clip converted by Codec/ffmpeg and Codec/MP4Box: $target is $profile ($video, $audio)" 0 ||
    demo_report "demo clip: Codec/ffmpeg and Codec/MP4Box gave a 3GPP file (${profile:-nothing})" 1
}

clip_make
demo_say "Demo clip: $DEMO_CLIP (60 s, 1280x720, H.264 and AAC)"
if demo_checking; then clip_convert; fi
