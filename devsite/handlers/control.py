"""The control endpoint, reserved on every host under /__devsite/ (never logged, never
faulted): tests set and clear faults and reset the emulator between cases.

    GET    /__devsite/ping            {"role": ..., "pid": ...}
    GET    /__devsite/faults          the faults in force
    POST   /__devsite/faults          body {"kind": ..., "role": ..., "path": ..., <param>,
                                      "times": n} -> the fault with its "id"
    DELETE /__devsite/faults[?id=n]   clears one fault or all
    POST   /__devsite/reset           clears all faults, the request log and the records
"""

import json
import os

from routes import Response, route
from state import FaultError


@route("*", "/__devsite/ping", methods=("GET",))
def ping(req):
    return Response.json({"role": req.role, "pid": os.getpid()})


@route("*", "/__devsite/faults", methods=("GET", "POST", "DELETE"))
def faults(req):
    table = req.state.faults
    if req.method == "GET":
        return Response.json(table.list())
    if req.method == "DELETE":
        fault_id = req.params().get("id")
        if fault_id is not None and not fault_id.isdigit():
            return Response.text("id must be a number\n", 400)
        table.remove(int(fault_id) if fault_id else None)
        return Response.json({"cleared": fault_id or "all"})
    try:
        spec = json.loads(req.body.decode("utf-8"))
        if not isinstance(spec, dict):
            raise FaultError("a fault is a JSON object")
        return Response.json(table.add(spec))
    except ValueError as error:  # not JSON, or not a fault (FaultError)
        return Response.text("bad fault: %s\n" % error, 400)


@route("*", "/__devsite/reset", methods=("POST",))
def reset(req):
    req.state.faults.remove()
    req.state.log.clear()
    req.state.clear_records()
    return Response.json({"reset": True})
