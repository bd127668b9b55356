# The launchers: the file manager's menu, a page of the site and a page of another host.
# What an installer does comes first: the kivoqiro scheme opens the program folder's qiro,
# InstallPath names the folder, and Verbkit.so and Navbridge.so are registered (in the demo's
# registry, home/). Then build/bin/qiro_launchers_demo plays the hosts against the libraries of
# the program folder: the file manager, where two videos and a text file are chosen and its
# "上传到…" item is clicked (launchers_menu.png); a page of the site, whose script asks Navbridge
# and the plug-in whether and which qiro is installed and hands a play page over to both; and
# a page of another host, whose requests are refused. The client runs with its debug output on
# for the section, so that qiro.log shows what each hand-over asked of it; the statistics pings
# and the download list's requests in the emulator's log show that it acted.
launchers_tool="$DEMO_ROOT/build/bin/qiro_launchers_demo"
launchers_videos="$DEMO_OUT/launchers"
launchers_page="http://$(demo_host main)/v/demo.html"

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
# launchers_asked MARK: the download list asked the site for a play page's video after MARK.
launchers_asked() { demo_wait_request "$1" upload_api POST /vup/api/qiro_down_flv.php >/dev/null; }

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
  mark=$(demo_log_mark)
  launchers_run menu "$one" "$launchers_videos/notes.txt" "$two" | sed 's/^/  /' || true
  demo_check "the running client received both videos, not the text file" \
    launchers_said "upload videos $one|$two|"
  demo_check "it counted files from a command line (statistics code 20)" \
    demo_wait_until "$DEMO_TIMEOUT" launchers_ping "$mark" 20
  demo_shot launchers_menu

  launchers_run page "$launchers_page" IsInstall | sed 's/^/  /' || true
  launchers_run page "$launchers_page" GetVersion | sed 's/^/  /' || true
  mark=$(demo_log_mark)
  launchers_run page "$launchers_page" CallQiro "play=$launchers_page" | sed 's/^/  /' || true
  demo_check "Navbridge's page request reached the running client" \
    launchers_said "download $launchers_page"
  demo_check "its download list asked the site for the page's video" \
    launchers_asked "$mark"
  mark=$(demo_log_mark)
  launchers_run plugin "$launchers_page" CallQiro "kivoqiro://&play=$launchers_page" |
    sed 's/^/  /' || true
  demo_check "the plug-in's kivoqiro: address reached it too" launchers_asked "$mark"
  demo_shot launchers_page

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

  demo_say "qiro starts again as it was."
  demo_close_qiro
  demo_start_qiro
}
launchers_act
