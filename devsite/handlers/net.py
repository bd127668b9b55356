"""Endpoints that show the HTTP client what arrived and how the site answers:

    GET  <any host>/net/echo.php        JSON of the method, the headers, the query and the form
                                        fields decoded as GBK, the body's bytes in hex
    GET  <any host>/net/setcookie.php?cookie=TEXT
                                        answers "Set-Cookie: TEXT" (the text as sent, decoded)
    GET|HEAD|POST <any host>/net/redirect.php?to=URL[&status=302]
                                        a redirect to URL (another host as well)
    GET  <any host>/net/utf8.php        a UTF-8 body in Chinese
    GET  <any host>/net/zero.php        a body with a zero byte inside
    POST upload_api/net/signed.php      takes "json=" with a signed object, answers a signed
                                        object: {"result": 1 or 0, "verified": ..., "got": ...}

Signatures are the site's rule: the MD5 of the member values in key order (strings as they
are, integers in decimal, objects by the same rule, other types nothing) followed by the
signing key of site.ini [keys] signing. The "bad_signature" fault makes the reply's signature
wrong.
"""

import hashlib
import json
import urllib.parse

from routes import Response, route

CHINESE = "上传视频：中文回复"


def concat_sorted_values(value):
    if not isinstance(value, dict):
        return ""
    text = ""
    for name in sorted(value, key=lambda key: key.encode("utf-8")):
        member = value[name]
        if isinstance(member, bool) or isinstance(member, (float, list)):
            continue
        if isinstance(member, str):
            text += member
        elif isinstance(member, int):
            text += str(member)
        elif isinstance(member, dict):
            text += concat_sorted_values(member)
    return text


def signature(value, key):
    return hashlib.md5((concat_sorted_values(value) + key).encode("utf-8")).hexdigest()


def signed_request(req):
    """The object of the request's "json=" field (None when it is not JSON) and whether its
    "signature" is right for the signing key of site.ini."""
    key = req.state.config.keys.get("signing", "")
    try:
        got = json.loads(req.params().get("json", ""))
    except ValueError:
        got = None
    verified = False
    if isinstance(got, dict) and isinstance(got.get("signature"), str):
        unsigned = {name: value for name, value in got.items() if name != "signature"}
        verified = got["signature"] == signature(unsigned, key)
    return got, verified


def _query(req):
    return urllib.parse.parse_qs(req.query, keep_blank_values=True)


@route("*", "/net/echo.php")
def echo(req):
    return Response.json({
        "method": req.method,
        "headers": {name: value for name, value in req.headers.items()},
        "fields": req.params(encoding="gbk"),
        "body_hex": req.body.hex(),
    })


@route("*", "/net/setcookie.php", methods=("GET",))
def set_cookie(req):
    text = _query(req).get("cookie", [""])[0]
    return Response(200, "cookie set\n", headers={"Set-Cookie": text})


@route("*", "/net/redirect.php", methods=("GET", "HEAD", "POST"))
def redirect(req):
    query = _query(req)
    status = int(query.get("status", ["302"])[0])
    return Response(status, "moved\n", headers={"Location": query.get("to", ["/"])[0]})


@route("*", "/net/utf8.php", methods=("GET",))
def utf8(req):
    return Response.text(CHINESE)


@route("*", "/net/zero.php", methods=("GET",))
def zero(req):
    return Response(200, b"before\x00after", "application/octet-stream")


@route("upload_api", "/net/signed.php", methods=("POST",))
def signed(req):
    key = req.state.config.keys.get("signing", "")
    got, verified = signed_request(req)
    reply = {"result": 1 if verified else 0, "verified": "yes" if verified else "no",
             "got": got if isinstance(got, dict) else {}}
    reply["got"].pop("signature", None)
    reply["signature"] = signature(reply, key)
    if req.fault("bad_signature"):
        reply["signature"] = signature(reply, key + "wrong")
    return Response.json(reply)
