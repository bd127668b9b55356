"""The upload API of a video upload: the upload hosts, the check, the confirmation on an upload
host, the upload statistic and the error report.

    GET  upload_api/vup/api/get_conv_ip_list.php[?ip=ADDRESS]
                    unsigned {"result": 1, "idc_data": [{"ip": [<upload hosts>]}]}, the host
                    texts of [hosts] upload_host1, upload_host2, ... in their order
    POST upload_api/vup/api/check_video.php
                    "json=" with a signed object in GBK (percent-encoded); a signed reply of
                    strings: "result" "1", "trans_type" "1", "trans_msg", "conv_hosts" (the
                    upload hosts joined by ","), "errormsg" "", "retry" "0",
                    "retry_interval" "0", "video_type"; a wrongly signed request gets them
                    with "result" "-2" and "errormsg" "签名错误"
    POST upload_hostN/vup/api/save_videoinfo.php
                    "json=" with a signed object (its bytes as sent); a signed reply of
                    strings: "result" "1", "vid" (a new 64-bit number), "retry" "0",
                    "retry_interval" "0", "errormsg" "". For "trans_type" "1" only when this
                    host's upload folder holds the file "v_file" with "src_filesize" bytes;
                    otherwise "result" "-3", "errormsg" "文件不完整": a partial file is never
                    confirmed. A wrongly signed request gets "-2" and "签名错误".
    POST upload_api/vup/api/update_videoinfo.php and upload_hostN/vup/api/update_videoinfo.php
                    "json=" with a signed object of UTF-8 strings (styled, its line breaks
                    kept): a video's title, introduction, tags, channel and privacy; a signed
                    reply of strings: "result" "1", "errormsg" "", "retry" "0",
                    "retry_interval" "0"; a wrongly signed request gets "-2" and "签名错误"
    POST upload_api/vup/api/user_upload_stat.php
                    "json=" with an object signed with [keys] upload_stat; answers "ok"
    POST upload_api/vup/api/upload_error.php?
                    form fields mode, user_id, msg, err_type, t, h, token; answers "ok"

Every request is recorded (Emulator::RecordLines) under the endpoint's name (get_conv_ip_list,
check_video, save_videoinfo, update_videoinfo, user_upload_stat, upload_error):
    "body"      the body as sent (ASCII, percent-encoded)
    "fields"    the decoded object of "json=" (null when it is none); for upload_error the
                form fields in their order as [name, value] pairs (values decoded from UTF-8,
                user_id and h from GBK)
    "verified"  whether the signature is right for the endpoint's key; for upload_error
                whether "token" is md5(error_salt + t + (h or "0"))
    "role"      the host that answered (save_videoinfo, update_videoinfo); "ip" the query's ip
                (get_conv_ip_list)

A file a test serves at an endpoint's path on its host (Emulator::ServeFile) replaces the
reply: get_conv_ip_list sends it as it stands, check_video and save_videoinfo sign a JSON
object unless it has "signature" (see handlers/net.py signed_reply); so does update_videoinfo. The faults "status",
"delay", "close_at" and "bad_signature" apply as everywhere.
"""

import hashlib
import itertools
import os
import threading
import urllib.parse

from handlers.net import form_fields, json_request, served_file, signed_reply
from routes import Response, route

CHECK_PATH = "/vup/api/check_video.php"
SAVE_PATH = "/vup/api/save_videoinfo.php"
UPDATE_PATH = "/vup/api/update_videoinfo.php"
BAD_SIGNATURE_TEXT = "签名错误"
INCOMPLETE_TEXT = "文件不完整"

# Video ids: 64-bit numbers, the first one already beyond 32 bits.
_video_ids = itertools.count(5000000001)
_video_ids_lock = threading.Lock()


def _body_text(req):
    return req.body.decode("ascii", "replace")


def _upload_hosts(req):
    return [text for _, text in req.state.config.upload_hosts]


@route("upload_api", "/vup/api/get_conv_ip_list.php", methods=("GET",))
def get_conv_ip_list(req):
    ip = urllib.parse.parse_qs(req.query, keep_blank_values=True).get("ip", [None])[0]
    req.state.record("get_conv_ip_list", {"ip": ip})
    text = served_file(req, "/vup/api/get_conv_ip_list.php")
    if text is not None:
        return Response(200, text, "application/json")
    return Response.json({"result": 1, "idc_data": [{"ip": _upload_hosts(req)}]})


@route("upload_api", CHECK_PATH, methods=("POST",))
def check_video(req):
    key = req.state.config.keys.get("signing", "")
    got, verified = json_request(req, key, "gbk")
    req.state.record("check_video", {"body": _body_text(req), "fields": got,
                                     "verified": verified})

    def reply():
        return {"result": "1" if verified else "-2", "trans_type": "1",
                "trans_msg": "直接上传", "conv_hosts": ",".join(_upload_hosts(req)),
                "errormsg": "" if verified else BAD_SIGNATURE_TEXT, "retry": "0",
                "retry_interval": "0", "video_type": "flv"}

    return signed_reply(req, CHECK_PATH, reply, key)


def _holds_whole_file(req, got):
    """Whether this upload host's folder holds "v_file" (a plain name) with "src_filesize"
    bytes."""
    name, size = got.get("v_file"), got.get("src_filesize")
    upload = req.state.config.accounts.get("upload")
    if not upload or not isinstance(name, str) or not isinstance(size, str):
        return False
    if not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name:
        return False
    path = os.path.join(req.state.upload_home(req.role, upload[0]), name)
    return size.isdigit() and os.path.isfile(path) and os.path.getsize(path) == int(size)


@route("upload_host*", SAVE_PATH, methods=("POST",))
def save_videoinfo(req):
    key = req.state.config.keys.get("signing", "")
    got, verified = json_request(req, key)
    req.state.record("save_videoinfo", {"role": req.role, "body": _body_text(req), "fields": got,
                                        "verified": verified})

    def reply():
        if not verified:
            result, message = "-2", BAD_SIGNATURE_TEXT
        elif got.get("trans_type") == "1" and not _holds_whole_file(req, got):
            result, message = "-3", INCOMPLETE_TEXT
        else:
            result, message = "1", ""
        vid = ""
        if result == "1":
            with _video_ids_lock:
                vid = str(next(_video_ids))
        return {"result": result, "vid": vid, "retry": "0", "retry_interval": "0",
                "errormsg": message}

    return signed_reply(req, SAVE_PATH, reply, key)


@route(("upload_api", "upload_host*"), UPDATE_PATH, methods=("POST",))
def update_videoinfo(req):
    key = req.state.config.keys.get("signing", "")
    got, verified = json_request(req, key)
    req.state.record("update_videoinfo", {"role": req.role, "body": _body_text(req),
                                          "fields": got, "verified": verified})

    def reply():
        return {"result": "1" if verified else "-2",
                "errormsg": "" if verified else BAD_SIGNATURE_TEXT,
                "retry": "0", "retry_interval": "0"}

    return signed_reply(req, UPDATE_PATH, reply, key)


@route("upload_api", "/vup/api/user_upload_stat.php", methods=("POST",))
def user_upload_stat(req):
    got, verified = json_request(req, req.state.config.keys.get("upload_stat", ""))
    req.state.record("user_upload_stat", {"body": _body_text(req), "fields": got,
                                          "verified": verified})
    return Response.text("ok")


@route("upload_api", "/vup/api/upload_error.php", methods=("POST",))
def upload_error(req):
    fields = []
    for name, value in form_fields(req):
        encoding = "gbk" if name in ("user_id", "h") else "utf-8"
        fields.append([name, value.decode(encoding, "replace")])
    values = dict(fields)
    salt = req.state.config.keys.get("error_salt", "")
    token = hashlib.md5((salt + values.get("t", "") + (values.get("h") or "0"))
                        .encode("utf-8")).hexdigest()
    req.state.record("upload_error", {"body": _body_text(req), "target": req.target,
                                      "fields": fields, "verified": values.get("token") == token})
    return Response.text("ok")
