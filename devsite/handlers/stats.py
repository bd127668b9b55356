"""The statistics server: one GET per counted event.

    GET  stats/player.htm?s=qiro2_N    counts event code N; answers 204 with no body
                                       (the client ignores the answer; the crash reporter
                                       shows any other status, which a "status" fault gives)

Every ping is recorded (records/stats.jsonl, Emulator::RecordLines("stats")) in arrival
order as {"s": the text of "s", "code": N or null when it is not "qiro2_" and digits,
"cookie": whether the request carried a Cookie header}.
"""

import re
import urllib.parse

from routes import Response, route

PING = re.compile(r"qiro2_(\d+)")


@route("stats", "/player.htm", methods=("GET", "HEAD"))
def ping(req):
    s = urllib.parse.parse_qs(req.query, keep_blank_values=True).get("s", [""])[0]
    match = PING.fullmatch(s)
    req.state.record("stats", {"s": s, "code": int(match.group(1)) if match else None,
                               "cookie": "Cookie" in req.headers})
    return Response(204, b"", "text/html; charset=utf-8")
