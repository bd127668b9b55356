"""The photo album scripts: the member's albums, a new album, and the confirmation of an
uploaded photo package.

    GET  album/album/api/albumsList.php   the albums of the member of the "member_id" cookie:
                                          <albums><album><id>17</id><name>My%20trip</name>
                                          </album>...</albums>, id and name URL-encoded UTF-8
                                          (no cookie: <albums></albums>)
    POST album/album/api/createAlbum.php  GBK form: title, desc, visibility, vispass, comment;
                                          "1" with the album added to the member's, "0" for an
                                          empty title or no cookie
    POST album/album/api/superUpload.php  GBK form: did, file, type, title, width, height,
                                          charset; a new numeric photo id when the cookie is set
                                          and the photo account holds the package "file=" whole,
                                          else "0"

Every member starts with one album, "默认相册". A package is whole when Python's tarfile reads
every entry to its end, the archive's two zero end blocks follow the last entry, and the
entries are copies of one base: for "<stem>_sp.tar", any of "<stem>_sp<ext>", "orgin_",
"p2v_", "cover_" and "thumb_" followed by it, ext ".jpg" or ".gif" for all, each at most once,
in any order.

The client sends superUpload to the FTP host's address at site.ini [ports] photo_confirm, which
names this host's port. Every call is recorded (records/album.jsonl) as {"call": the script's
name, "member", "fields" (the form decoded from GBK), "answer"} and, for superUpload, "whole"
and "entries" (the names in the package, in its order). A test replaces a reply by serving a
file of the script's path on this host (Emulator::ServeFile("album", "/album/api/...")): its
bytes then go out as they stand (the call is still recorded).
"""

import itertools
import os
import tarfile
import threading
import urllib.parse

from routes import Response, route

DEFAULT_ALBUM = "默认相册"
COPY_PREFIXES = ("orgin_", "", "p2v_", "cover_", "thumb_")
PACKAGE_SUFFIX = "_sp.tar"
TAR_BLOCK = 512

_lock = threading.Lock()
_albums = {}  # member -> [(id, name)]
_album_ids = itertools.count(17)
_photo_ids = itertools.count(5001)


def _member(req):
    for part in req.headers.get("Cookie", "").split(";"):
        name, eq, value = part.strip().partition("=")
        if eq and name == "member_id":
            return urllib.parse.unquote(value).partition("@")[0]
    return ""


def _albums_of(member):
    """The member's album list (made with the default album on first use); under _lock."""
    if member not in _albums:
        _albums[member] = [(next(_album_ids), DEFAULT_ALBUM)]
    return _albums[member]


def _fields(req):
    return req.params(encoding="gbk")


def _override(req):
    served = os.path.join(req.state.http_root(req.role), req.path.lstrip("/"))
    if os.path.isfile(served):
        with open(served, "rb") as source:
            return source.read()
    return None


def _answer(req, call, member, fields, text, **extra):
    served = _override(req)
    body = served if served is not None else text.encode("utf-8")
    req.state.record("album", dict({"call": call, "member": member, "fields": fields,
                                    "answer": body.decode("utf-8", "replace")}, **extra))
    content_type = "text/xml; charset=utf-8" if call == "albumsList" else "text/plain; charset=utf-8"
    return Response(200, body, content_type)


def _encoded(text):
    return urllib.parse.quote(str(text).encode("utf-8"), safe="")


@route("album", "/album/api/albumsList.php", methods=("GET", "POST"))
def albums_list(req):
    member = _member(req)
    with _lock:
        albums = list(_albums_of(member)) if member else []
    items = "".join("<album><id>%s</id><name>%s</name></album>" % (_encoded(i), _encoded(n))
                    for i, n in albums)
    return _answer(req, "albumsList", member, {}, "<albums>%s</albums>" % items)


@route("album", "/album/api/createAlbum.php", methods=("POST",))
def create_album(req):
    member = _member(req)
    fields = _fields(req)
    title = fields.get("title", "")
    answer = "0"
    if member and title:
        with _lock:
            _albums_of(member).append((next(_album_ids), title))
        answer = "1"
    return _answer(req, "createAlbum", member, fields, answer)


def package_entries(path, name):
    """The entry names of the package at `path` when it is whole (see the top), else None."""
    if not name.endswith(PACKAGE_SUFFIX) or len(name) == len(PACKAGE_SUFFIX):
        return None
    stem = name[: -len(PACKAGE_SUFFIX)] + "_sp"
    try:
        size = os.path.getsize(path)
        with tarfile.open(path, "r:") as package, open(path, "rb") as raw:
            members = package.getmembers()
            end = 0
            for member in members:
                if not member.isfile():
                    return None
                data = package.extractfile(member).read()
                if len(data) != member.size:
                    return None
                end = member.offset_data + -(-member.size // TAR_BLOCK) * TAR_BLOCK
            raw.seek(end)
            if not members or size < end + 2 * TAR_BLOCK or raw.read(2 * TAR_BLOCK).strip(b"\0"):
                return None
    except (OSError, tarfile.TarError, EOFError):
        return None
    names = [member.name for member in members]
    for ext in (".jpg", ".gif"):
        allowed = {prefix + stem + ext for prefix in COPY_PREFIXES}
        if len(set(names)) == len(names) and set(names) <= allowed:
            return names
    return None


@route("album", "/album/api/superUpload.php", methods=("POST",))
def super_upload(req):
    member = _member(req)
    fields = _fields(req)
    name = fields.get("file", "")
    entries = None
    account = req.state.config.accounts.get("photo")
    if account and name and "/" not in name and name not in (".", ".."):
        entries = package_entries(os.path.join(req.state.ftp_home(account[0]), name), name)
    answer = "0"
    if member and entries is not None:
        with _lock:
            answer = str(next(_photo_ids))
    return _answer(req, "superUpload", member, fields, answer, whole=entries is not None,
                   entries=entries or [])
