# The launchers: the file manager's menu, a page of the site and a page of another host.
# What an installer does comes first: the kivoqiro scheme opens the program folder's qiro,
# InstallPath names the folder, and Verbkit.so and Navbridge.so are registered (in the demo's
# registry, home/). Then build/bin/qiro_launchers_demo plays the hosts against the libraries of
# the program folder: the file manager, where two videos and a text file are chosen and its
# "上传到…" item is clicked (launchers_menu.png); a page of the site (/v/launchers.html, whose
# short video the media host serves), whose script asks Navbridge whether and which qiro is
# installed and hands its play page over, which the download list fetches
# (launchers_download.png), and hands it over once more through the plug-in; and a page of
# another host, whose requests are refused. The client runs with its debug output on for the
# section, so that qiro.log shows what each hand-over asked of it; the statistics pings and the
# download list's requests in the emulator's log show that it acted.
launchers_tool="$DEMO_ROOT/build/bin/qiro_launchers_demo"
launchers_videos="$DEMO_OUT/launchers"
launchers_page="http://$(demo_host main)/v/launchers.html"
launchers_video="$DEMO_ROOT/build/demo-media/launchers.flv"
launchers_downloaded="$QIRO_APP/Kivodownload/启动器演示.flv"

launchers_run() { "$launchers_tool" --folder "$QIRO_APP" "$@"; }
launchers_received() { grep -c 'qiro: command line:' "$DEMO_OUT/qiro.log" || true; }
# launchers_refused COMMAND...: the call ends with 1, the refusal (0 would be a success, 2 a
# failure to load).
launchers_refused() {
  local code=0 said
  said=$(launchers_run "$@") || code=$?
  printf '%s\n' "$said" | sed 's/^/  /'
  [ "$code" = 1 ]
}
# launchers_said TEXT: waits for the client's debug line and shows it.
launchers_said() {
  demo_wait_until "$DEMO_TIMEOUT" grep -qF -- "qiro: command line: $1" "$DEMO_OUT/qiro.log" ||
    return 1
  grep -F -- "qiro: command line: $1" "$DEMO_OUT/qiro.log" | tail -n 1 | sed 's/^/  client: /'
}
launchers_ping() { demo_requests "$1" stats GET /player.htm | grep -q "s=qiro2_$2"; }
# launchers_fetched MARK: the download list fetched the page's video after MARK.
launchers_fetched() { demo_wait_request "$1" media GET /flv/launchers.flv >/dev/null; }
# launchers_asked MARK: the download list asked the site for a play page's video after MARK.
launchers_asked() { demo_wait_request "$1" upload_api POST /vup/api/qiro_down_flv.php >/dev/null; }

# Five seconds of the demo clip as a small FLV, made once, served as the page's video.
launchers_serve() {
  if [ ! -s "$launchers_video" ]; then
    mkdir -p "$(dirname "$launchers_video")"
    /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -t 5 -i "$DEMO_CLIP" \
      -vf scale=320:180 -c:v flv -b:v 500k -c:a libmp3lame -b:a 64k -ar 44100 \
      -f flv "$launchers_video.part"
    mv "$launchers_video.part" "$launchers_video"
  fi
  demo_serve media /flv/launchers.flv "$launchers_video"
  printf '启动器演示' >"$DEMO_STATE/http/media/flv/launchers.title"
}

launchers_act() {
  local mark one two
  demo_say "qiro starts again with its debug output on, for the section."
  demo_close_qiro
  QIRO_DEBUG=1 demo_start_qiro

  launchers_run install | sed 's/^/  /' || true

  mkdir -p "$launchers_videos"
  one="$launchers_videos/演示 视频 1.mp4"
  two="$launchers_videos/demo-2.mp4"
  cp "$DEMO_CLIP" "$one"
  cp "$DEMO_CLIP" "$two"
  echo notes >"$launchers_videos/notes.txt"
  launchers_confirmed=$(launchers_confirmations)
  mark=$(demo_log_mark)
  launchers_run menu "$one" "$launchers_videos/notes.txt" "$two" | sed 's/^/  /' || true
  demo_check "the running client received both videos, not the text file" \
    launchers_said "upload videos $one|$two|"
  demo_check "it counted files from a command line (statistics code 20)" \
    demo_wait_until "$DEMO_TIMEOUT" launchers_ping "$mark" 20
  demo_shot launchers_menu

  launchers_serve
  launchers_run page "$launchers_page" IsInstall | sed 's/^/  /' || true
  launchers_run page "$launchers_page" GetVersion | sed 's/^/  /' || true
  mark=$(demo_log_mark)
  launchers_run page "$launchers_page" CallQiro "play=$launchers_page" | sed 's/^/  /' || true
  demo_check "Navbridge's page request reached the running client" \
    launchers_said "download $launchers_page"
  demo_check "a download of the page's video began (GET /flv/launchers.flv on the media host)" \
    launchers_fetched "$mark"
  demo_check "and ended as Kivodownload/启动器演示.flv, the served file" \
    demo_wait_until "$DEMO_TIMEOUT" cmp -s "$launchers_downloaded" "$launchers_video"
  demo_shot launchers_download
  mark=$(demo_log_mark)
  launchers_run plugin "$launchers_page" CallQiro "kivoqiro://&play=$launchers_page" |
    sed 's/^/  /' || true
  demo_check "the plug-in's kivoqiro: address reached it too (the download list asked for the video)" \
    launchers_asked "$mark"

  local received
  received=$(launchers_received)
  mark=$(demo_log_mark)
  demo_check "Navbridge refuses a page of another host its request" \
    launchers_refused page http://evil.test/ CallQiro "UpFile=/etc/passwd"
  demo_check "and does not tell it the install folder" \
    launchers_refused page http://evil.test/ GetInstallPath
  demo_check "the plug-in refuses a look-alike host" \
    launchers_refused plugin "http://$(demo_host main | cut -d: -f1).evil.test/" CallQiro \
    "kivoqiro://&UpFile=/etc/passwd"
  sleep 1  # a hand-over would have reached the client by now
  demo_check "nothing of theirs reached the running client" \
    test "$(launchers_received)" = "$received" -a -z "$(demo_requests "$mark" stats GET /player.htm)"

  # The two videos of the menu go up meanwhile; a close while they run would ask first.
  demo_check "the menu's two videos went up (two confirmations on the upload hosts)" \
    demo_wait_until 180 launchers_uploaded 2
  demo_say "qiro starts again as it was."
  demo_close_qiro
  demo_start_qiro
}
# The number of upload confirmations so far; launchers_uploaded N: N more than before the menu.
launchers_confirmations() {
  if [ -e "$DEMO_STATE/records/save_videoinfo.jsonl" ]; then
    wc -l <"$DEMO_STATE/records/save_videoinfo.jsonl"
  else
    echo 0
  fi
}
launchers_uploaded() { [ "$(launchers_confirmations)" -ge $((launchers_confirmed + $1)) ]; }

launchers_act
