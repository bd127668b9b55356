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

The helpers below serve the other handlers: the "json=" object of a request with its bytes
and its check (json_request), and a signed reply that a test may replace by a served file
(signed_reply).
"""

import hashlib
import json
import os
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


def signature(value, key, encoding="utf-8"):
    """The digest of the values and the key as bytes of `encoding`; the bytes of a text read
    with "surrogateescape" go in as they came."""
    text = concat_sorted_values(value) + key
    return hashlib.md5(text.encode(encoding, "surrogateescape")).hexdigest()


def form_fields(req):
    """The url-encoded fields of the body (the query's first), in order, each value as the
    bytes sent: [(name, bytes), ...]."""
    fields = []
    for part in (req.query, req.body.decode("latin-1")):
        for name, value in urllib.parse.parse_qsl(part, keep_blank_values=True,
                                                  encoding="latin-1"):
            fields.append((name, value.encode("latin-1")))
    return fields


def json_request(req, key, encoding="utf-8"):
    """The object of the request's "json=" field, decoded from `encoding` (bytes that are not
    kept with "surrogateescape"), and whether its "signature" is right for `key` over those
    bytes; (None, False) when the field is not a JSON object."""
    raw = dict(form_fields(req)).get("json", b"")
    try:
        got = json.loads(raw.decode(encoding, "surrogateescape"))
    except (ValueError, RecursionError):
        return None, False
    if not isinstance(got, dict):
        return None, False
    verified = False
    if isinstance(got.get("signature"), str):
        unsigned = {name: value for name, value in got.items() if name != "signature"}
        verified = got["signature"] == signature(unsigned, key, encoding)
    return got, verified


def served_file(req, path):
    """The bytes of the file a test serves in place of this reply (Emulator::ServeFile on
    this host and path), or None."""
    served = os.path.join(req.state.http_root(req.role), path.lstrip("/"))
    if os.path.isfile(served):
        with open(served, "rb") as source:
            return source.read()
    return None


def signed_reply(req, path, make_reply, key):
    """The signed JSON reply of an endpoint. A file served at `path` replaces make_reply():
    a JSON object is signed unless it has "signature" (a string is sent as given, null sends
    the reply without one); any other file is sent as it stands. The "bad_signature" fault
    signs with a wrong key."""
    text = served_file(req, path)
    if text is not None:
        try:
            reply = json.loads(text.decode("utf-8"))
        except (ValueError, RecursionError):  # deeper than Python's reader goes
            reply = None
        if not isinstance(reply, dict):
            return Response(200, text, "application/json")
    else:
        reply = make_reply()
    if "signature" in reply:
        if reply["signature"] is None:
            del reply["signature"]
    else:
        reply["signature"] = signature(reply, key + ("wrong" if req.fault("bad_signature") else ""))
    return Response.json(reply)


def signed_request(req):
    """The object of the request's "json=" field (None when it is not JSON) and whether its
    "signature" is right for the signing key of site.ini."""
    return json_request(req, req.state.config.keys.get("signing", ""))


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
