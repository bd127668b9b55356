"""Files of each HTTP host, from the state folder's http/<role>/, with single byte ranges:
206 with Content-Range, 416 when the range starts past the end. The "ignore_range" fault
makes a ranged request get the whole file with 200."""

import mimetypes
import os

from routes import Response, route

mimetypes.add_type("video/x-flv", ".flv")

UNSATISFIABLE = "unsatisfiable"


def served_path(req):
    """The file the host serves at the request's path, or None (no such file, or a path that
    leads out of the host's folder)."""
    root = os.path.realpath(req.state.http_root(req.role))
    parts = [part for part in req.path.split("/") if part]
    path = os.path.join(root, *parts)
    if ".." in parts or not os.path.realpath(path).startswith(root + os.sep) \
            or not os.path.isfile(path):
        return None
    return path


@route("*", "*", methods=("GET", "HEAD"))
def serve_file(req):
    path = served_path(req)
    if not path:
        return Response.text("not found\n", 404)
    size = os.path.getsize(path)
    kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
    headers = {"Accept-Ranges": "bytes"}
    wanted = req.headers.get("Range")
    if wanted and not req.fault("ignore_range"):
        span = parse_range(wanted, size)
        if span == UNSATISFIABLE:
            headers["Content-Range"] = "bytes */%d" % size
            return Response(416, b"", headers=headers)
        if span:
            start, end = span
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, size)
            return Response(206, content_type=kind, headers=headers, file=path, offset=start,
                            length=end - start + 1)
    return Response(200, content_type=kind, headers=headers, file=path, length=size)


def parse_range(text, size):
    """(first, last) byte of a single "bytes=" range, UNSATISFIABLE, or None when the header
    is malformed or asks for several ranges (then the whole file is sent)."""
    unit, _, spec = text.partition("=")
    first, dash, last = spec.strip().partition("-")
    if unit.strip().lower() != "bytes" or "," in spec or not dash:
        return None
    try:
        if not first:  # the last N bytes
            suffix = int(last)
            start, end = max(0, size - suffix), size - 1
            if suffix <= 0 or size == 0:
                return UNSATISFIABLE
        else:
            start = int(first)
            end = int(last) if last else size - 1
            if start < 0 or (last and int(last) < start):
                return None
    except ValueError:
        return None
    if start >= size:
        return UNSATISFIABLE
    return start, min(end, size - 1)
