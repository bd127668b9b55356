# Shared functions of scripts/demo and its sections (scripts/demo.d/NN-name.sh); sourced, never
# run. Everything a section does to the client goes the way a person's action goes: xdotool
# moves the pointer, clicks and types into the client's windows on the demo's display, and a
# second start of qiro hands a command line to the running one. What the demo waits for is
# something it can observe (a window with a title, a request in the emulator's log, a cookie in
# the client's store), never a long fixed sleep. See scripts/README.md.
#
# Settings the functions share, set by scripts/demo before the first section:
#   DEMO_OUT        build/demo: screenshots (NAME.png), qiro.log, emulator.log
#   QIRO_APP        the installed program folder the demo runs (build/demo/app)
#   DEMO_SITE_INI   its site.ini (free loopback ports of this run)
#   DEMO_STATE      the emulator's state folder (served files, uploads, requests.jsonl)
#   DEMO_CHECK      1 with --check (or without a terminal, or CI=true), else 0
#   QIRO_PID        the running client, QIRO_MAIN its main window (an X window id)
# shellcheck shell=bash

DEMO_XDOTOOL_DELAY=${DEMO_XDOTOOL_DELAY:-25}  # ms between typed keys
DEMO_TIMEOUT=${DEMO_TIMEOUT:-90}              # default seconds for every wait
DEMO_MAIN_TITLE=Qiro2.0.9.0                   # the main window's title
DEMO_PASSED=0
DEMO_FAILED=()
# shellcheck disable=SC2034  # scripts/demo ends them
DEMO_PIDS=()  # processes the demo caused but did not start itself, ended at its end

# ---- messages and checks ----

demo_say() { printf '  %s\n' "$*"; }

# Ends the demo at once: for failures that leave nothing to show.
demo_fail() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}

demo_checking() { [ "${DEMO_CHECK:-0}" = 1 ]; }

# demo_report DESCRIPTION CODE: one check line, "ok" for code 0.
demo_report() {
  if [ "$2" = 0 ]; then
    printf '  ok    %s\n' "$1"
    DEMO_PASSED=$((DEMO_PASSED + 1))
  else
    printf '  FAIL  %s\n' "$1"
    DEMO_FAILED+=("${DEMO_SECTION:-demo}: $1")
  fi
}

# demo_check DESCRIPTION COMMAND...: runs the command and reports whether it succeeded.
demo_check() {
  local what=$1
  shift
  if "$@"; then demo_report "$what" 0; else demo_report "$what" 1; fi
}

# The closing lines of the checks; fails when any check failed.
demo_summary() {
  echo
  if [ ${#DEMO_FAILED[@]} -eq 0 ]; then
    echo "Checks: all $DEMO_PASSED passed."
    return 0
  fi
  echo "Checks: $DEMO_PASSED passed, ${#DEMO_FAILED[@]} failed:"
  printf '  %s\n' "${DEMO_FAILED[@]}"
  return 1
}

# demo_wait_until SECONDS COMMAND...: runs the command every 0.1 s until it succeeds (0) or the
# time is up (1).
demo_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# ---- site.ini of the program folder ----

# "key=value" lines of one section of the demo's site.ini.
demo_ini_section() {
  awk -v want="[$1]" '/^\[/ { inside = ($0 == want); next }
    inside && /^[^;#].*=/ { sub(/\r$/, ""); print }' "$DEMO_SITE_INI"
}

# demo_ini SECTION KEY: one value.
demo_ini() { demo_ini_section "$1" | sed -n "s/^$2=//p" | head -n 1; }

# demo_host ROLE: "127.0.0.1:PORT" of a host of [hosts] (main, member, upload_api, ...).
demo_host() { demo_ini hosts "$1"; }

# ---- the site emulator ----

# demo_emulator URL-PATH [CURL-ARGS...]: a request to the emulator's control paths
# (/__devsite/...) on the main host; prints the answer.
demo_emulator() {
  local path=$1
  shift
  curl -sf "$@" "http://$(demo_host main)$path"
}

# demo_fault JSON: sets a fault (devsite/README.md), e.g.
#   demo_fault '{"kind": "throttle", "role": "upload_api", "rate": 200000}'
demo_fault() { demo_emulator /__devsite/faults -X POST -H 'Content-Type: application/json' -d "$1"; }
demo_clear_faults() { demo_emulator /__devsite/faults -X DELETE >/dev/null; }

# demo_serve ROLE URL-PATH FILE: the HTTP host of ROLE serves FILE at URL-PATH.
demo_serve() {
  local target="$DEMO_STATE/http/$1/${2#/}"
  mkdir -p "$(dirname "$target")"
  cp "$3" "$target"
}

# ---- the emulator's request log ----

# The number of lines in the request log: a mark to wait for requests made after it.
demo_log_mark() { if [ -e "$DEMO_STATE/requests.jsonl" ]; then wc -l <"$DEMO_STATE/requests.jsonl"; else echo 0; fi; }

# demo_requests MARK ROLE METHOD PATH: the logged requests after line MARK with that role,
# method (an FTP command for FTP hosts) and path (a trailing "*" matches a prefix), one JSON
# object a line.
demo_requests() {
  /usr/bin/python3 - "$DEMO_STATE/requests.jsonl" "$@" <<'EOF'
import json, sys
log, mark, role, method, path = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
try:
    lines = open(log, encoding="utf-8").read().splitlines()[mark:]
except FileNotFoundError:
    lines = []
for line in lines:
    try:
        r = json.loads(line)
    except ValueError:
        continue  # the line being written
    got = r.get("path", "")
    if r.get("role") == role and r.get("method") == method and (
            got == path or (path.endswith("*") and got.startswith(path[:-1]))):
        print(line)
EOF
}

# demo_wait_request [-n COUNT] [-t SECONDS] MARK ROLE METHOD PATH: waits until COUNT (1) such
# requests came after MARK; prints the last of them. Fails when they did not come in time.
demo_wait_request() {
  local count=1 timeout=$DEMO_TIMEOUT
  while :; do
    case ${1:-} in
      -n) count=$2; shift 2 ;;
      -t) timeout=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local deadline=$((SECONDS + timeout)) found
  while :; do
    found=$(demo_requests "$@")
    if [ -n "$found" ] && [ "$(printf '%s\n' "$found" | wc -l)" -ge "$count" ]; then
      printf '%s\n' "$found" | tail -n 1
      return 0
    fi
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# demo_json FIELD: one field of the JSON object on stdin (a request line), as text.
demo_json() {
  /usr/bin/python3 -c 'import json, sys
v = json.loads(sys.stdin.read()).get(sys.argv[1], "")
print(v if isinstance(v, str) else json.dumps(v, ensure_ascii=False))' "$1"
}

# ---- the client's cookie store ----

# demo_cookie NAME: the value of a cookie of the client's store as the site set it (empty when
# there is none). The store is the platform's file (platform/cookies.h), its fields escaped.
demo_cookie() {
  local file="$XDG_DATA_HOME/qiro/cookies/cookies.txt"
  [ -e "$file" ] || return 0
  /usr/bin/python3 - "$file" "$1" <<'EOF'
import sys, urllib.parse
for line in open(sys.argv[1], encoding="utf-8").read().splitlines()[1:]:
    fields = line.split("\t")
    if len(fields) > 1 and urllib.parse.unquote(fields[0]) == sys.argv[2]:
        print(urllib.parse.unquote(fields[1]))
        break
EOF
}

# demo_wait_cookie NAME [SECONDS]: waits until the store holds the cookie; prints its value.
demo_wait_cookie() {
  local deadline=$((SECONDS + ${2:-$DEMO_TIMEOUT})) value
  while :; do
    value=$(demo_cookie "$1")
    [ -n "$value" ] && { printf '%s\n' "$value"; return 0; }
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# demo_form_field BODY NAME: a field of a URL-encoded form (a logged request's body), decoded.
demo_form_field() {
  /usr/bin/python3 -c 'import sys, urllib.parse
print(urllib.parse.parse_qs(sys.argv[1]).get(sys.argv[2], [""])[0])' "$1" "$2"
}

# demo_decode TEXT: a URL-encoded (UTF-8) text decoded.
demo_decode() { /usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$1"; }

# ---- windows on the demo's display ----

# demo_find_window TITLE: the id of the newest shown window with exactly that title.
demo_find_window() {
  local pattern
  pattern="^$(printf '%s' "$1" | sed 's/[][\.^$*+?(){}|]/\\&/g')\$"
  xdotool search --onlyvisible --name "$pattern" 2>/dev/null | tail -n 1 || true
}

# demo_wait_window TITLE [SECONDS]: waits until a window with that title is shown; prints its id.
demo_wait_window() {
  local deadline=$((SECONDS + ${2:-$DEMO_TIMEOUT})) id
  while :; do
    id=$(demo_find_window "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# demo_wait_window_sized WIDTH HEIGHT [SECONDS]: waits for a shown window of that size (for
# windows without a title, as the message box); prints its id.
demo_wait_window_sized() {
  local deadline=$((SECONDS + ${3:-$DEMO_TIMEOUT})) id x y w h
  while :; do
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null || true); do
      read -r x y w h <<<"$(demo_window_geometry "$id")"
      [ "$w" = "$1" ] && [ "$h" = "$2" ] && { echo "$id"; return 0; }
    done
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

demo_window_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# demo_wait_window_gone ID [SECONDS]: waits until the window is no longer shown.
demo_wait_window_gone() {
  local deadline=$((SECONDS + ${2:-$DEMO_TIMEOUT}))
  while demo_window_shown "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# demo_window_geometry ID: "X Y WIDTH HEIGHT" of a window on the screen. (xdotool's
# getwindowgeometry adds a window manager's frame to the place once more.)
demo_window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /^ *Width/ { w = $2 } /^ *Height/ { h = $2 }
    END { print x + 0, y + 0, w + 0, h + 0 }'
}

# demo_rect ID LAYOUT CONTROL [show=NAME] [hide=NAME] [page=TAB:N]...: "LEFT TOP RIGHT BOTTOM" of
# a control in the window (client coordinates), where the skin's layout puts it at the
# window's present size. The state arguments say what the client shows at that moment that
# the layout file does not (build/bin/layout_position, windowkit/testing/layout_position.h).
demo_rect() {
  local id=$1 layout=$2 control=$3 width height
  shift 3
  read -r _ _ width height <<<"$(demo_window_geometry "$id")"
  "$DEMO_ROOT/build/bin/layout_position" "$QIRO_APP/skin/qiroRes.ui" "$layout" "$width" \
    "$height" "$control" "$@"
}

# demo_place ID LAYOUT CONTROL [STATE...]: "X Y", the middle of the control.
demo_place() {
  local rect left top right bottom
  rect=$(demo_rect "$@") || return 1
  read -r left top right bottom <<<"$rect"
  echo "$(((left + right) / 2)) $(((top + bottom) / 2))"
}

# demo_has_focus ID: whether the window holds the keyboard: the X input focus is on it or on a
# window inside it (a toolkit's focus window).
demo_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# demo_focus ID [SECONDS]: gives the window the keyboard as a person's click would, and waits
# until it holds it: with a window manager by activating it, without one (Xvfb) by setting the
# X input focus, which no click moves there. The window must be shown first; a busy client or
# window manager may take a while, so the request is repeated until the time is up (1).
demo_focus() {
  local deadline=$((SECONDS + ${2:-$DEMO_TIMEOUT}))
  while :; do
    if demo_window_shown "$1"; then
      if [ "${DEMO_WM:-0}" = 1 ]; then
        xdotool windowactivate "$1" >/dev/null 2>&1 || true
      else
        xdotool windowfocus "$1" >/dev/null 2>&1 || true
      fi
      demo_wait_until 2 demo_has_focus "$1" && return 0
    fi
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# demo_click ID X Y: a left click at a point of the window (client coordinates).
demo_click() {
  demo_focus "$1" || printf '  (window %s did not take the keyboard)\n' "$1"
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# demo_click_control ID LAYOUT CONTROL [STATE...]: a click in the middle of a control.
demo_click_control() {
  local id=$1 place
  place=$(demo_place "$@") || return 1
  # shellcheck disable=SC2086
  demo_click "$id" $place
}

# Characters the keyboard lacks (CJK ones) get a key of their own for the rest of the run, as
# a keyboard layout that has them would. xdotool's own way, lending a key for each character
# and taking it back at once, lost characters: the client may read the keyboard's map only
# after it was taken back.
declare -A DEMO_KEYS=()  # character code (hex) -> key code
DEMO_SPARE_KEYS=()       # key codes without symbols, the next one to lend first
DEMO_LENT_KEYS=()        # key codes lent so far

demo_lend_keys() {
  local hex code
  if [ ${#DEMO_SPARE_KEYS[@]} -eq 0 ] && [ ${#DEMO_LENT_KEYS[@]} -eq 0 ]; then
    mapfile -t DEMO_SPARE_KEYS < <(xmodmap -pke | awk 'NF == 3 && $2 > 8 { print $2 }')
  fi
  for hex in $(/usr/bin/python3 -c 'import sys
print(" ".join(sorted({"%04X" % ord(c) for c in sys.argv[1] if ord(c) > 126})))' "$1"); do
    [ -n "${DEMO_KEYS[$hex]:-}" ] && continue
    [ ${#DEMO_SPARE_KEYS[@]} -eq 0 ] && [ ${#DEMO_LENT_KEYS[@]} -eq 0 ] && return 0  # no spare key
    if [ ${#DEMO_SPARE_KEYS[@]} -eq 0 ]; then  # all lent: the key lent first goes again
      DEMO_SPARE_KEYS=("${DEMO_LENT_KEYS[@]}")
      DEMO_LENT_KEYS=()
      DEMO_KEYS=()
    fi
    code=${DEMO_SPARE_KEYS[0]}
    DEMO_SPARE_KEYS=("${DEMO_SPARE_KEYS[@]:1}")
    DEMO_LENT_KEYS+=("$code")
    DEMO_KEYS[$hex]=$code
    xmodmap -e "keycode $code = U$hex U$hex"
  done
}

# Gives the lent keys back (on a person's display; the demo's clean-up).
demo_return_keys() {
  local code
  for code in "${DEMO_LENT_KEYS[@]}"; do xmodmap -e "keycode $code =" 2>/dev/null || true; done
  DEMO_LENT_KEYS=()
  DEMO_KEYS=()
}

# demo_type TEXT: types into the window that has the keyboard (any characters, CJK too).
demo_type() {
  demo_lend_keys "$1"
  xdotool type --delay "$DEMO_XDOTOOL_DELAY" -- "$1"
}

# demo_clipboard_is TEXT: whether the clipboard holds exactly TEXT.
demo_clipboard_is() { [ "$(timeout 10 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

# demo_field_holds TEXT [SECONDS]: whether the field that has the keyboard holds exactly TEXT,
# read back as a person would check it: its text selected (ctrl+a) and copied (ctrl+c), then
# the clipboard read. The clipboard first holds a mark of the demo's own, so that an older copy
# is never taken for this one. Not for password fields, which copy nothing.
demo_field_holds() {
  local keeper mark="qiro-demo-$$-$RANDOM" code=1
  printf '%s' "$mark" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  keeper=$!
  if demo_wait_until 10 demo_clipboard_is "$mark"; then
    demo_key ctrl+a ctrl+c
    demo_wait_until "${2:-10}" demo_clipboard_is "$1" && code=0
  fi
  # The mark's keeper ends by itself once the field's copy takes the clipboard.
  kill "$keeper" 2>/dev/null || true
  wait "$keeper" 2>/dev/null || true
  return $code
}

# demo_key KEY...: presses keys by their X names ("Tab", "Return", "ctrl+a", "alt+F4").
demo_key() { xdotool key --delay "$DEMO_XDOTOOL_DELAY" "$@"; }

# demo_shot NAME [ID]: a screenshot in $DEMO_OUT/NAME.png: the window ID's area, else the whole
# screen (the private Xvfb) or the main window's area (a person's display). A short settle
# first lets the client draw what it was just told to.
demo_shot() {
  local id=${2:-} file="$DEMO_OUT/$1.png" x y w h
  [ -z "$id" ] && [ "${DEMO_PRIVATE_DISPLAY:-0}" = 0 ] && id=${QIRO_MAIN:-}
  sleep 0.3
  if [ -n "$id" ]; then
    read -r x y w h <<<"$(demo_window_geometry "$id")"
    gm import -window root -crop "${w}x${h}+${x}+${y}" "$file" 2>/dev/null
  else
    gm import -window root "$file" 2>/dev/null
  fi || { demo_report "screenshot $file" 1; return 0; }
  demo_say "screenshot $file"
}

# demo_wait_still ID [SECONDS]: waits until the window stays where it is and what it shows
# stops changing (two equal looks 0.2 s apart): a page has been drawn, a window manager has
# placed the window.
demo_wait_still() {
  local deadline=$((SECONDS + ${2:-$DEMO_TIMEOUT})) geometry last="" now x y w h
  while :; do
    geometry=$(demo_window_geometry "$1")
    read -r x y w h <<<"$geometry"
    now="$geometry $(gm import -window root -crop "${w}x${h}+${x}+${y}" ppm:- 2>/dev/null | md5sum)" || true
    [ -n "$last" ] && [ "$now" = "$last" ] && return 0
    [ $SECONDS -ge $deadline ] && return 1
    last=$now
    sleep 0.2
  done
}

# ---- the client ----

demo_main_shown_or_ended() { [ -n "$(demo_find_window "$DEMO_MAIN_TITLE")" ] || demo_qiro_ended; }

# demo_start_qiro [ARGS...]: starts the installed qiro (output to $DEMO_OUT/qiro.log) and waits
# for its main window; sets QIRO_PID and QIRO_MAIN.
demo_start_qiro() {
  local mark
  mark=$(demo_log_mark)
  "$QIRO_APP/qiro" "$@" >>"$DEMO_OUT/qiro.log" 2>&1 &
  QIRO_PID=$!
  # A start that ends at once (it found a client running and handed over) shows no window.
  demo_wait_until "$DEMO_TIMEOUT" demo_main_shown_or_ended || true
  demo_qiro_running || demo_fail "qiro ended before its main window appeared (see $DEMO_OUT/qiro.log)"
  QIRO_MAIN=$(demo_find_window "$DEMO_MAIN_TITLE")
  [ -n "$QIRO_MAIN" ] || demo_fail "qiro's main window did not appear (see $DEMO_OUT/qiro.log)"
  # The home page in the main window comes from the site.
  demo_wait_request "$mark" main GET /qiro/index2.html >/dev/null ||
    demo_fail "qiro did not load its home page"
  demo_wait_still "$QIRO_MAIN" || true
}

# demo_running PID: whether the process runs (an ended one nobody has waited for yet does not).
demo_running() {
  local state
  [ -n "${1:-}" ] && state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

demo_ended() { ! demo_running "$1"; }

demo_qiro_running() { demo_running "${QIRO_PID:-}"; }

demo_qiro_ended() { ! demo_qiro_running; }

# Closes qiro as a person does, with its close button, and waits for the process to end. A
# client that is still there after that is stopped (and the check fails).
demo_close_qiro() {
  demo_qiro_running || return 0
  demo_click_control "$QIRO_MAIN" default.xml closebtn
  local code=0
  demo_wait_until "$DEMO_TIMEOUT" demo_qiro_ended || code=1
  demo_report "qiro ended after a click on its close button" "$code"
  demo_stop_qiro
}

# Ends the client at once (the demo's clean-up).
demo_stop_qiro() {
  if demo_qiro_running; then
    kill "$QIRO_PID" 2>/dev/null || true
  fi
  [ -n "${QIRO_PID:-}" ] && wait "$QIRO_PID" 2>/dev/null || true
  QIRO_PID=
  QIRO_MAIN=
}

# demo_hand_over TEXT: starts a second qiro with TEXT as its command line, as a page or the
# file manager does; it hands the text to the running client and ends. Prints its exit code
# (1: handed over).
demo_hand_over() {
  local rc=0
  "$QIRO_APP/qiro" "$1" >>"$DEMO_OUT/qiro.log" 2>&1 || rc=$?
  echo "$rc"
}

# demo_login_field KEY...: goes to a field of the login page as a person does: a click on the
# page below its form gives the page the keyboard (the dialog first holding it), Tab goes to
# its first field, the keys then further.
DEMO_LOGIN_BELOW_FORM=()  # the dialog's id and the point of that click
demo_login_field() {
  demo_focus "${DEMO_LOGIN_BELOW_FORM[0]}" || return 1
  demo_click "${DEMO_LOGIN_BELOW_FORM[@]}"
  demo_key Tab "$@"
}

# demo_login_type MEMBER NICKNAME PASSWORD: fills the login page's fields, each read back
# before the next (a busy page may lose a key, and a lost Tab sends the rest into the wrong
# field), and reads the member id and nickname back once more after the password, which
# cannot be read; the nickname field keeps the keyboard. Fails at the first field that does
# not hold what was typed.
demo_login_type() {
  demo_login_field ctrl+a && demo_type "$1" && demo_field_holds "$1" || return 1
  # Two Tabs past the domain, which stays.
  demo_login_field Tab Tab ctrl+a && demo_type "$2" && demo_field_holds "$2" || return 1
  demo_login_field Tab Tab Tab ctrl+a && demo_type "$3" || return 1
  demo_login_field && demo_field_holds "$1" || return 1
  demo_login_field Tab Tab && demo_field_holds "$2"
}

# demo_login MEMBER NICKNAME PASSWORD: logs the member in as a person does: a click on the main
# window's "登录" opens the login dialog with the site's login page; the member id, the
# nickname and a password are typed into its fields (read back where they can be) and sent
# with Return. Reports each step it can observe; fails when the member is not logged in
# afterwards.
demo_login() {
  local member=$1 nickname=$2 password=$3 mark dialog rect left top right bottom post code=0
  mark=$(demo_log_mark)
  demo_say "A click on \"登录\" in the main window's title bar opens the login dialog."
  demo_click_control "$QIRO_MAIN" default.xml login || demo_fail "no \"login\" in default.xml"
  dialog=$(demo_wait_window 用户登录) || {
    demo_report "a click on 登录 opens the login dialog" 1
    demo_shot login_not_opened
    return 1
  }
  demo_report "a click on 登录 opens the login dialog" 0
  # The dialog loads the login page, and loads it again once it shows it; the page's style
  # sheet is asked for once the page has arrived, so the second one tells the page is there.
  demo_wait_request -n 2 "$mark" main GET /qiro/login.css >/dev/null ||
    { demo_report "the dialog shows the site's login page" 1; return 1; }
  demo_wait_still "$dialog" || true
  rect=$(demo_rect "$dialog" login.xml login_page show=login_wnd hide=load_page) ||
    demo_fail "no \"login_page\" in login.xml"
  read -r left top right bottom <<<"$rect"
  DEMO_LOGIN_BELOW_FORM=("$dialog" $(((left + right) / 2)) $((bottom - 16)))
  local attempt typed=1
  for attempt in 1 2 3 4 5; do
    demo_login_type "$member" "$nickname" "$password" && { typed=0; break; }
    demo_say "(attempt $attempt: a field did not read back what was typed; typed again)"
  done
  demo_report "the login page's fields read back the typed member id and nickname" "$typed"
  demo_say "Typed into the site's login page: member id \"$member\", nickname \"$nickname\" and a"
  demo_say "password (the emulator checks none); Return sends the form."
  demo_shot login_dialog
  demo_key Return
  post=$(demo_wait_request "$mark" main POST /qiro/login.php) || code=1
  demo_report "the page sent the login (POST /qiro/login.php)" "$code"
  [ "$code" = 0 ] || return 1
  local body
  body=$(demo_json body <<<"$post")
  demo_say "it sent: $(demo_decode "$body")"
  [ "$(demo_form_field "$body" member)" = "$member" ] &&
    [ "$(demo_form_field "$body" nickname)" = "$nickname" ] && code=0 || code=1
  demo_report "the login carried the typed member id and nickname" "$code"
  code=0
  demo_wait_window_gone "$dialog" || code=1
  demo_report "the login dialog closed by itself" "$code"
  # The site moves on to the member's page; a dialog that sees it there hands it over.
  if demo_wait_window 我的空间 2 >/dev/null; then
    demo_say "The client opened the member's page (\"我的空间\") in a browser window of its own."
  fi
  local cookie
  cookie=$(demo_wait_cookie member_id) || cookie=
  cookie=$(demo_decode "$cookie")
  [ "${cookie%%@*}" = "$member" ] && code=0 || code=1
  demo_report "the client's cookie store holds the member id \"${cookie:-none}\"" "$code"
  [ "$code" = 0 ]
}
