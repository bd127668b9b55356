"""Pages for the headless browser's tests: cookies set on the way through a redirect to another
host (as a login does), echoes of what a request carried, redirects and a redirect loop.

    GET|POST main/browser/login[?user=U]  sets "bsession" (U, path /) and "bprefs" (path
                                     /browser, HttpOnly, an hour), then moves (302) to the
                                     member host under the name "localhost": /browser/landing
    GET  member/browser/landing      sets "landed" (path /) and echoes the request
    GET|POST */browser/echo          a page naming the method, the Cookie header, the content
                                     type, the query and the body it received
    GET|POST */browser/redirect?status=S&to=/path   answers S (a 3xx) with Location /path, a
                                     path on the same host
    GET  */browser/loop[?n=N]        moves to /browser/loop?n=N+1, without end
    GET  */browser/gbk               a page in GBK, named so by its Content-Type
"""

import html

from routes import Response, route


def _echo(req, title):
    fields = [("method", req.method), ("cookie", req.headers.get("Cookie", "")),
              ("type", req.headers.get("Content-Type", "")), ("query", req.query),
              ("body", req.body.decode("utf-8", "replace"))]
    body = "\n".join('<p id="%s">%s</p>' % (name, html.escape(value)) for name, value in fields)
    return Response(200, "<!DOCTYPE html>\n<html><head><title>%s</title></head>\n<body>\n%s\n"
                    "</body></html>\n" % (html.escape(title), body), "text/html; charset=utf-8")


@route("main", "/browser/login", methods=("GET", "POST"))
def login(req):
    user = req.params().get("user", "") or "guest"
    member_port = req.state.config.value("hosts", "member").rpartition(":")[2]
    headers = {
        "Set-Cookie": ["bsession=%s; path=/" % user,
                       "bprefs=1; Max-Age=3600; path=/browser; HttpOnly"],
        "Location": "http://localhost:%s/browser/landing" % member_port,
    }
    return Response(302, "moved\n", headers=headers)


@route("member", "/browser/landing", methods=("GET",))
def landing(req):
    page = _echo(req, "landing")
    page.headers["Set-Cookie"] = "landed=yes; path=/"
    return page


@route("*", "/browser/echo", methods=("GET", "POST"))
def echo(req):
    return _echo(req, "echo")


@route("*", "/browser/redirect", methods=("GET", "POST"))
def redirect(req):
    fields = req.params()
    status = fields.get("status", "302")
    target = fields.get("to", "/browser/echo")
    if not status.isdigit() or not 300 <= int(status) < 400 or not target.startswith("/") \
            or target.startswith("//"):
        return Response.text("status must be a 3xx and to a path of this host\n", 400)
    return Response(int(status), "moved\n", headers={"Location": target})


@route("*", "/browser/loop", methods=("GET",))
def loop(req):
    n = req.params().get("n", "0")
    step = int(n) + 1 if n.isdigit() else 1
    return Response(302, "again\n", headers={"Location": "/browser/loop?n=%d" % step})


@route("*", "/browser/gbk", methods=("GET",))
def gbk(req):
    return Response(200, "<p>用户登录</p>".encode("gbk"), "text/html; charset=GBK")
