"""Pages of the display tests: the member's login page, which sets the session cookie the way
the site's login does, a page that shows the cookies its request carried, and a form whose
field sits at a fixed place, so that a test can click into it, type and send it."""

import html

from routes import Response, route


@route("member", "/gui/login.html")
def gui_login(req):
    user = req.params().get("user", "guest")
    body = ("<!doctype html><html><head><meta charset='utf-8'><title>login</title></head>"
            "<body style='margin:0;background:#e8f1fb;font:16px sans-serif'>"
            "<div style='background:#2b6cb0;color:#fff;padding:10px 14px'>Member login</div>"
            "<p style='padding:0 14px'>Welcome, <b>%s</b>.</p></body></html>" % html.escape(user))
    return Response(200, body, "text/html; charset=utf-8",
                    {"Set-Cookie": "qiro_member=%s; Path=/" % user})


@route("member", "/gui/cookies.html")
def gui_cookies(req):
    cookies = html.escape(req.headers.get("Cookie", ""))
    body = ("<!doctype html><html><head><meta charset='utf-8'><title>cookies</title></head>"
            "<body><p id='cookies'>%s</p></body></html>" % cookies)
    return Response(200, body, "text/html; charset=utf-8")


@route("member", "/gui/form.html")
def gui_form(req):
    body = ("<!doctype html><html><head><meta charset='utf-8'><title>form</title></head>"
            "<body style='margin:0'><form action='/gui/sent.html' method='get'>"
            "<input name='name' style='position:absolute;left:10px;top:10px;width:200px;"
            "height:30px'></form></body></html>")
    return Response(200, body, "text/html; charset=utf-8")


@route("member", "/gui/sent.html")
def gui_sent(req):
    return Response(200, "<!doctype html><p>sent</p>", "text/html; charset=utf-8")
