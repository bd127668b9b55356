"""The update download server, which the updater asks for a newer version.

    GET|HEAD update/qiro2/update/update.xml   the update description: a file placed in the
                                              state folder's http/update/qiro2/update/ (404
                                              while there is none, so nothing is offered)
    GET|HEAD update/qiro2/update/update.html  the release notes: a placed file, else the page
                                              below
    GET|HEAD update/<path>                    the packages the description names, placed under
                                              http/update/ like every static file

The description is read by position: a root element whose items hold at least seven
elements each, the first four being the force flag ("true"), the offered version (20901 for
2.0.9.1), the package's full address and its MD5 in 32 lower-case hex digits.
"""

import os

from handlers import static
from routes import Response, route

NOTES = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>qiro 更新说明</title></head>
<body style="margin:0;padding:8px 12px;font:12px sans-serif;color:#323232;background:#fff">
<p style="margin:0 0 6px;font-weight:bold;color:#1f6fcc">新版本更新内容</p>
<ul style="margin:0;padding-left:18px;line-height:20px">
<li>上传更稳定，断线后自动续传</li>
<li>下载列表显示剩余时间</li>
<li>修正转换时偶尔卡住的问题</li>
</ul>
</body></html>
"""


@route("update", "/qiro2/update/update.html", methods=("GET", "HEAD"))
def release_notes(req):
    placed = os.path.join(req.state.http_root("update"), "qiro2", "update", "update.html")
    if os.path.isfile(placed):
        return static.serve_file(req)
    return Response(200, NOTES, "text/html; charset=utf-8")
