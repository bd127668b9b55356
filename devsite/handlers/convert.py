"""The conversion server: the presets of a local conversion and the command made for one file.
Both live on the upload API host (the client asks there while debugon.ini names no
"converthost").

    POST upload_api/vup/api/get_climbl_convert_list.php
                    "json=" with a signed object; a signed reply of strings: "result" "1",
                    "errormsg" "", "retry" "0", "retry_interval" "0", "container_type"
                    "3gp,mp4" and one object per container with its five sizes (PRESETS)
    POST upload_api/vup/api/get_climbl_convert_cmd.php
                    "json=" with a signed object describing the file ("container_type",
                    "video_type", "v_width", "v_height", "v_par", "v_framerate", ...); for a
                    known container and size a signed reply "result" "1", "errormsg" "",
                    "retry" "0", "retry_interval" "0", "trans_msg" and "normalize_msg":
                    trans_msg is FFmpeg's output options in the old encoder's words
                    ("-acodec libfaac", which Codec/ffmpeg rewrites), always with "-f 3gp" or
                    "-f mp4" (the client's target ends in ".temp", so FFmpeg cannot choose the
                    muxer by the name); normalize_msg is MP4Box's hint, "-3gp" or "-isma".
                    The frame is the source's display size fitted into the preset's box, the
                    frame rate the source's up to twice the preset's (the server knows the
                    file). Any other container or size: "result" "0", "retry" "0", the two
                    texts empty.

A wrongly signed request gets "result" "0" from both. Every request is recorded
(Emulator::RecordLines) as "convert_list" or "convert_cmd": {"verified": whether its signature
is right, "members": the names of the request's members in the order they arrived, "fields":
the object (null when "json=" held none)}.

A file a test serves at an endpoint's path on the upload API host (Emulator::ServeFile)
replaces the reply: a JSON object is signed unless it has "signature" (a string is sent as
given, null sends it without one); any other file goes out as it stands. The faults
"bad_signature", "status", "delay" and "close_at" apply as everywhere.
"""

from handlers.net import json_request, signed_reply
from routes import route

LIST_PATH = "/vup/api/get_climbl_convert_list.php"
CMD_PATH = "/vup/api/get_climbl_convert_cmd.php"

# The presets: size key -> desc, v_width, v_height, v_bitrate, v_framerate, a_samplerate,
# a_bitrate, a_channels. Both containers have the same five.
SIZES = (
    ("small", ("208x176", "208", "176", "100", "8", "8000", "25", "2")),
    ("qvga", ("320x240", "320", "240", "120", "8", "8000", "25", "2")),
    ("hvga", ("480x320", "480", "320", "200", "15", "44100", "32", "2")),
    ("vga", ("640x480", "640", "480", "300", "15", "44100", "32", "2")),
    ("wvga", ("800x480", "800", "480", "300", "15", "44100", "32", "2")),
)
MEMBERS = ("desc", "v_width", "v_height", "v_bitrate", "v_framerate", "a_samplerate",
           "a_bitrate", "a_channels")
CONTAINERS = {"3gp": "-3gp", "mp4": "-isma"}  # container -> MP4Box's hint


def _presets():
    return {container: {size: dict(zip(MEMBERS, values)) for size, values in SIZES}
            for container in CONTAINERS}


def _record(req, name):
    """The request's object (its texts GBK, as the client sends them) and its check, recorded."""
    got, verified = json_request(req, req.state.config.keys.get("signing", ""), "gbk")
    fields = got if isinstance(got, dict) else None
    req.state.record(name, {"verified": verified, "members": list(fields or {}),
                            "fields": fields})
    return fields or {}, verified


def _number(text, default=0.0):
    try:
        return float(text)
    except (TypeError, ValueError):
        return default


def _even(value):
    value = int(value)
    return value + 1 if value % 2 else value


def _fit(got, preset):
    """The source's display size fitted into the preset's box, both sides even."""
    box_w, box_h = int(preset["v_width"]), int(preset["v_height"])
    display = _even(_number(got.get("v_width")) * _number(got.get("v_par"), 1.0))
    height = int(_number(got.get("v_height")))
    if display <= 0 or height <= 0:
        return box_w, box_h
    if display < box_w and height < box_h:
        return _even(display), _even(height)
    if box_h * display > box_w * height:
        return box_w, _even(box_w * height // display)
    return _even(box_h * display // height), box_h


def _trans_msg(got, container, preset):
    width, height = _fit(got, preset)
    rate = _number(preset["v_framerate"], 8.0)
    source = _number(got.get("v_framerate"))
    if source > 0:
        rate = min(source, 2 * rate)
    return ("-vf scale=%d:%d,format=yuv420p -vcodec libx264 -b:v %sk -r %g "
            "-acodec libfaac -ac %s -ar %s -ab %sk -f %s -y"
            % (width, height, preset["v_bitrate"], rate, preset["a_channels"],
               preset["a_samplerate"], preset["a_bitrate"], container))


@route("upload_api", LIST_PATH, methods=("POST",))
def get_convert_list(req):
    _, verified = _record(req, "convert_list")
    reply = {"result": "1" if verified else "0", "errormsg": "" if verified else "signature",
             "retry": "0", "retry_interval": "0"}
    if verified:
        reply["container_type"] = ",".join(CONTAINERS)
        reply.update(_presets())
    return signed_reply(req, LIST_PATH, lambda: reply, req.state.config.keys.get("signing", ""))


@route("upload_api", CMD_PATH, methods=("POST",))
def get_convert_cmd(req):
    got, verified = _record(req, "convert_cmd")
    container, size = got.get("container_type"), got.get("video_type")
    preset = None
    if isinstance(container, str) and isinstance(size, str):
        preset = _presets().get(container, {}).get(size)
    reply = {"result": "0", "errormsg": "", "retry": "0", "retry_interval": "0",
             "trans_msg": "", "normalize_msg": ""}
    if not verified:
        reply["errormsg"] = "signature"
    elif preset is None:
        reply["errormsg"] = "unknown container or size"
    else:
        reply.update({"result": "1", "trans_msg": _trans_msg(got, container, preset),
                      "normalize_msg": CONTAINERS[container]})
    return signed_reply(req, CMD_PATH, lambda: reply, req.state.config.keys.get("signing", ""))
