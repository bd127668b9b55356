"""The upload configuration the client fetches once per start.

    GET  config/get_servers_qiro       the photo upload server as a query-string text:
                                       "filesize=20&ftphosts=<[hosts] upload_ftp>"
    POST upload_api/vup/api/get_allowed_list.php
                                       takes "json=" with a signed object; answers a signed
                                       object with "result" "1", "errormsg", "debugmsg",
                                       "retry", "retry_interval", "picture_list" and
                                       "video_list" (comma-separated extensions) and
                                       "check_speed_time" (seconds), every member a string.
                                       A request whose signature is wrong gets "result" "0".

Tests change a reply by serving a file of that path on that host (Emulator::ServeFile):
get_servers_qiro then answers the file's text as it stands; get_allowed_list.php reads the
file as a JSON object and signs it, unless the object has a "signature" member: a string is
sent as given, null sends the reply without one. A file that is not a JSON object is sent as
it stands. The "bad_signature" fault makes the signature wrong.
"""

from handlers.net import served_file, signed_reply, signed_request
from routes import Response, route

PICTURES = "jpg,jpeg,png,gif,bmp"
VIDEOS = "wmv,avi,dat,asf,rm,rmvb,ram,mpg,mpeg,3gp,mov,mp4,m4v,dvix,dv,mkv,flv,vob,qt,cpk,fli,flc,mod"


@route("config", "/get_servers_qiro", methods=("GET",))
def get_servers(req):
    text = served_file(req, "/get_servers_qiro")
    if text is None:
        text = ("filesize=20&ftphosts=%s" % req.state.config.value("hosts", "upload_ftp")).encode()
    return Response(200, text, "text/plain; charset=utf-8")


@route("upload_api", "/vup/api/get_allowed_list.php", methods=("POST",))
def get_allowed_list(req):
    verified = signed_request(req)[1]

    def reply():
        if verified:
            return {"result": "1", "errormsg": "", "debugmsg": "", "retry": "0",
                    "retry_interval": "0", "picture_list": PICTURES, "video_list": VIDEOS,
                    "check_speed_time": "10"}
        return {"result": "0", "errormsg": "signature", "debugmsg": "request not signed",
                "retry": "0", "retry_interval": "0", "picture_list": "", "video_list": ""}

    return signed_reply(req, "/vup/api/get_allowed_list.php", reply,
                        req.state.config.keys.get("signing", ""))
