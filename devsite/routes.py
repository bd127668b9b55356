"""Registration of the emulator's HTTP endpoints, and the request and response they see.

A handler module (devsite/handlers/*.py, all loaded at start) registers its functions:

    from routes import route, Response

    @route("upload_api", "/check_video.php", methods=("POST",))
    def check_video(req):
        return Response.json({"result": 1})

A role of "*" serves every HTTP host, and a role such as "upload_host*" every host whose
role is that name followed by digits (upload_host1, upload_host2, ...); a path of "*" catches
every path of the role that no other route takes (the static files do that).
"""

import importlib
import json
import os
import pkgutil
import urllib.parse

_routes = {}  # (role, path) -> (function, methods)


def route(roles, path, methods=("GET", "HEAD", "POST")):
    def register(function):
        for role in [roles] if isinstance(roles, str) else roles:
            if (role, path) in _routes:
                raise ValueError("route %s %s registered twice" % (role, path))
            _routes[(role, path)] = (function, tuple(methods))
        return function

    return register


def find(role, path):
    """The (function, methods) serving this path, the most specific first; or None."""
    family = role.rstrip("0123456789") + "*"
    for key in ((role, path), (family, path), ("*", path), (role, "*"), (family, "*"),
                ("*", "*")):
        if key in _routes:
            return _routes[key]
    return None


def load_handlers():
    package = importlib.import_module("handlers")
    for module in pkgutil.iter_modules(package.__path__):
        importlib.import_module("handlers." + module.name)


class Request:
    """One HTTP request as a handler sees it."""

    def __init__(self, state, role, method, target, headers, body):
        self.state = state  # state.State: config (site.ini), folders, faults, log
        self.role = role
        self.method = method
        self.target = target  # as sent: path and query, percent-encoded
        raw_path, _, self.query = target.partition("?")
        self.raw_path = raw_path
        # The path as the bytes that were sent (GBK stays GBK), in the file system's form.
        self.path = os.fsdecode(urllib.parse.unquote_to_bytes(raw_path.encode("latin-1")))
        self.headers = headers
        self.body = body

    def params(self, encoding="utf-8"):
        """Query and url-encoded form fields, first value of each name."""
        fields = urllib.parse.parse_qs(self.query, keep_blank_values=True, encoding=encoding)
        if "application/x-www-form-urlencoded" in self.headers.get("Content-Type", ""):
            body = self.body.decode("latin-1")
            fields.update(urllib.parse.parse_qs(body, keep_blank_values=True, encoding=encoding))
        return {name: values[0] for name, values in fields.items()}

    def fault(self, kind):
        """The fault of this kind set for this request (one use of it is counted), or None.
        Endpoints read "bad_signature" this way."""
        return self.state.faults.take(kind, self.role, self.raw_path, self.method)


class Response:
    """An answer: a body in memory, a part of a file (offset, length) sent in pieces, or a
    stream: an object whose open() gives something with read(size) and close().
    A header whose value is a list is sent once per item (several Set-Cookie lines)."""

    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8",
                 headers=None, file=None, offset=0, length=0):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = {"Content-Type": content_type}
        self.headers.update(headers or {})
        self.file = file
        self.offset = offset
        self.length = length if file else len(self.body)

    @staticmethod
    def json(value, status=200):
        return Response(status, json.dumps(value, ensure_ascii=False), "application/json")

    @staticmethod
    def text(text, status=200):
        return Response(status, text)
