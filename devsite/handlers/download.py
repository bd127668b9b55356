"""The video download: the address script that names a play page's video, and the media host
that serves the videos with the site's resumed parts.

    POST upload_api/vup/api/qiro_down_flv.php   fields showurl, t, token (token: the 32
                                    lower-case hex digits of md5([keys] download + t +
                                    showurl), as UTF-8); another token gets 403. A page
                                    ".../v/<name>.html" whose video the media host serves
                                    (/flv/<name>.flv) answers, in UTF-8,
                                    "title=<T>&flv=http://<media>/flv/<name>.flv&error=",
                                    T being the text of a served /flv/<name>.title, else
                                    <name>; any other page "title=&flv=&error=notfound".
    HEAD|GET media/<file>           the file (Content-Length; ranges as every host)
    GET  media/<file>?start=N&dmode=1   a resumed part (N > 0): the file's first 13 bytes
                                    (its FLV header) and then the bytes from N on, 13 +
                                    size - N bytes; 416 for N at or past the end. The
                                    "ignore_range" fault makes it answer the whole file.

The form is read from the raw body: its fields are percent-decoded bytes in GBK, the
client's encoding of request bodies.
"""

import hashlib
import os
import re
import urllib.parse

from handlers import static
from routes import Response, route

FLV_HEADER_SIZE = 13
PAGE = re.compile(r"/v/([^/]+)\.html$")


def _form(body):
    """The url-encoded fields of a body, each value decoded from GBK."""
    fields = {}
    for part in body.split(b"&"):
        name, _, value = part.partition(b"=")
        name = urllib.parse.unquote_to_bytes(name.replace(b"+", b" ")).decode("gbk", "replace")
        value = urllib.parse.unquote_to_bytes(value.replace(b"+", b" ")).decode("gbk", "replace")
        fields.setdefault(name, value)
    return fields


def _media_file(req, name):
    """The served path of /flv/<name><suffix>, or None when the name could leave the folder."""
    if not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name:
        return None
    return os.path.join(req.state.http_root("media"), "flv", name)


@route("upload_api", "/vup/api/qiro_down_flv.php", methods=("POST",))
def qiro_down_flv(req):
    fields = _form(req.body)
    showurl, t, token = fields.get("showurl", ""), fields.get("t", ""), fields.get("token", "")
    key = req.state.config.keys.get("download", "")
    wanted = hashlib.md5((key + t + showurl).encode("utf-8")).hexdigest()
    if not key or token != wanted:
        return Response.text("forbidden\n", 403)
    match = PAGE.search(urllib.parse.urlsplit(showurl).path)
    base = _media_file(req, match.group(1)) if match else None
    if not base or not os.path.isfile(base + ".flv"):
        return Response.text("title=&flv=&error=notfound")
    title = match.group(1)
    if os.path.isfile(base + ".title"):
        with open(base + ".title", encoding="utf-8") as source:
            title = source.read().strip()
    media = req.state.config.value("hosts", "media")
    return Response.text("title=%s&flv=http://%s/flv/%s.flv&error=" % (title, media,
                                                                        match.group(1)))


@route("media", "*", methods=("GET", "HEAD"))
def media(req):
    start = urllib.parse.parse_qs(req.query, keep_blank_values=True).get("start", [""])[0]
    if not start or req.fault("ignore_range"):
        return static.serve_file(req)
    if not start.isdigit():
        return Response.text("start must be a number\n", 400)
    offset = int(start)
    if offset == 0:
        return static.serve_file(req)
    path = static.served_path(req)
    if not path:
        return Response.text("not found\n", 404)
    size = os.path.getsize(path)
    if offset >= size:
        return Response(416, b"", headers={"Content-Range": "bytes */%d" % size})
    return Response(200, content_type="video/x-flv",
                    file=ResumedPart(path, offset, min(FLV_HEADER_SIZE, size)),
                    length=min(FLV_HEADER_SIZE, size) + size - offset)


class ResumedPart:
    """A file's first bytes followed by its bytes from an offset on, as one stream that the
    HTTP side opens and reads in pieces."""

    def __init__(self, path, offset, head):
        self.path, self.offset, self.head = path, offset, head

    def open(self):
        return _ResumedReader(self.path, self.offset, self.head)


class _ResumedReader:
    def __init__(self, path, offset, head):
        self._file = open(path, "rb")
        self._head = self._file.read(head)
        self._file.seek(offset)
        self._at = 0

    def read(self, size):
        if self._at < len(self._head):
            piece = self._head[self._at:self._at + size]
            self._at += len(piece)
            return piece
        return self._file.read(size)

    def close(self):
        self._file.close()
