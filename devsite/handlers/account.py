"""The member's pages: the client's home page, the login page with its form, the member's own
page after a login, and the logout script.

    GET  main/qiro/index2.html        the client's home page
    GET  main/qiro/login_v5.html      the login page: a form (member id, domain, nickname)
    GET  main/qiro/login.css          its style sheet
    GET|POST main/qiro/login.php?member=ID[&domain=D][&nickname=N][&next=home|stay]
                                      sets "member_id" (the URL-encoded "ID@D") and
                                      "user_nickname" (the URL-encoded UTF-8 nickname), then
                                      moves to the member's "/index.php" (next=home, the
                                      default) or answers a page that stays (next=stay)
    GET  member/index.php             the member's own page (the one the site shows after a
                                      login); names the member of the cookie that came
    GET  member/php/logout.php        expires "member_id" and "user_nickname"

The emulator checks no password: the login page's password field is not sent. Cookies are
set without a Domain attribute, so they belong to the host alone and, since cookies do not
look at ports, reach every host of the site on loopback.
"""

import html
import urllib.parse

from routes import Response, route

DEFAULT_DOMAIN = "devsite.qiro"
EXPIRED = "Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/"


def _page(title, body, head=""):
    return Response(200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s"
                    "</title>%s</head>\n<body>\n%s\n</body></html>\n"
                    % (html.escape(title), head, body), "text/html; charset=utf-8")


def _encoded(text):
    """URL-encoding as the site writes it: every UTF-8 byte but letters, digits and "_.-~" in
    upper-case hex."""
    return urllib.parse.quote(text.encode("utf-8"), safe="")


def _cookies(req):
    jar = {}
    for part in req.headers.get("Cookie", "").split(";"):
        name, eq, value = part.strip().partition("=")
        if eq:
            jar[name] = value
    return jar


@route("main", "/qiro/index2.html", methods=("GET", "HEAD"))
def home_page(req):
    return _page("qiro", "<h1>qiro</h1>\n<p id=\"welcome\">上传、下载、转换你的视频。</p>")


LOGIN_STYLE = """body { margin: 0; padding: 16px 20px; font: 14px sans-serif; color: #323232; }
form p { margin: 0 0 12px; }
input { font: inherit; padding: 3px 5px; }
button { font: inherit; padding: 4px 18px; }
"""


@route("main", "/qiro/login.css", methods=("GET", "HEAD"))
def login_style(req):
    return Response(200, LOGIN_STYLE, "text/css; charset=utf-8")


@route("main", "/qiro/login_v5.html", methods=("GET", "HEAD"))
def login_page(req):
    return _page("用户登录", """<form id="login" method="post" action="/qiro/login.php">
<p><label>账号 <input name="member"></label>
@ <input name="domain" value="%s"></p>
<p><label>昵称 <input name="nickname"></label></p>
<p><label>密码 <input type="password" autocomplete="off"></label></p>
<input type="hidden" name="next" value="home">
<p><button type="submit" id="submit">登录</button></p>
</form>""" % DEFAULT_DOMAIN, '<link rel="stylesheet" href="/qiro/login.css">')


@route("main", "/qiro/login.php", methods=("GET", "POST"))
def login(req):
    fields = req.params()
    member = fields.get("member", "").strip()
    if not member:
        return Response.text("a member id is needed\n", 400)
    domain = fields.get("domain", "").strip() or DEFAULT_DOMAIN
    nickname = fields.get("nickname", "") or member
    headers = {"Set-Cookie": [
        "member_id=%s; path=/" % _encoded(member + "@" + domain),
        "user_nickname=%s; path=/" % _encoded(nickname),
    ]}
    if fields.get("next", "home") == "stay":
        page = _page("登录成功", "<p id=\"done\">登录成功</p>")
        page.headers.update(headers)
        return page
    member_host = req.state.config.value("hosts", "member")
    headers["Location"] = "http://%s/index.php" % member_host
    return Response(302, "moved\n", headers=headers)


@route("member", "/index.php", methods=("GET", "HEAD"))
def member_page(req):
    value = urllib.parse.unquote(_cookies(req).get("member_id", ""))
    member = value.partition("@")[0] or "guest"
    return _page("我的空间", "<p id=\"member\">%s</p>" % html.escape(member))


@route("member", "/php/logout.php", methods=("GET", "POST"))
def logout(req):
    headers = {"Set-Cookie": ["member_id=deleted; " + EXPIRED, "user_nickname=deleted; " + EXPIRED]}
    return Response(200, "logged out\n", headers=headers)
