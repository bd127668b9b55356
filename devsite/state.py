"""What the emulator keeps while it runs: the faults to inject and the request log.

Files live in the state folder:
    http/<role>/...      files each HTTP host serves
    ftp/<user>/...       home folder of each FTP account (what was uploaded, byte for byte);
                         the crash account's holds "debugreport", the log account's
                         "errorlog" and "download_errorlog"
    upload_hosts/<role>/<user>/...
                         the video-upload account's folder on each upload host
    requests.jsonl       one JSON object per request or FTP command
    records/<name>.jsonl what an endpoint records for tests (for instance the statistics
                         pings), one JSON object per line; cleared with the request log
    ready.json           written once every server listens
"""

import json
import os
import socket
import threading
import time

# Kind of fault -> the parameter it needs (None: none).
FAULT_KINDS = {
    "close_at": "bytes",  # close the connection after this many body / upload bytes
    "delay": "ms",  # wait this long before answering
    "status": "status",  # answer this status (HTTP) or reply code (FTP)
    "ignore_range": None,  # static files answer 200 with the whole file
    "bad_signature": None,  # endpoints that sign replies sign them wrongly
    "throttle": "rate",  # send and receive at most this many bytes per second
    "no_length": None,  # HTTP answers carry no Content-Length; the body ends with the connection
}

BODY_KEPT = 64 * 1024  # request bodies up to this size are kept in the log


class FaultError(ValueError):
    pass


def wait_for_peer(sock, seconds, stopping):
    """Waits `seconds` before an answer to the peer on `sock` (a delay fault), ending early
    once the peer has closed the connection or `stopping` (an Event) is set: a peer that gave
    up, or an emulator that ends, waits for no answer."""
    deadline = time.monotonic() + seconds
    while not stopping.is_set():
        left = deadline - time.monotonic()
        if left <= 0:
            return
        try:
            if not sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT):
                return  # the peer has closed the connection
        except (BlockingIOError, InterruptedError):
            pass  # still there, nothing sent
        except OSError:
            return
        stopping.wait(min(left, 0.05))


class Faults:
    """Faults set through the control endpoint. A fault applies to a host role (all when
    absent), a path (all when absent; a trailing "*" matches a prefix) and a method (an HTTP
    method or an FTP command; all when absent), for "times" uses (until cleared when 0 or
    absent)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._next_id = 1

    def add(self, spec):
        kind = spec.get("kind")
        if kind not in FAULT_KINDS:
            raise FaultError("unknown fault kind %r" % kind)
        fault = {"kind": kind, "role": spec.get("role") or None, "path": spec.get("path") or None,
                 "method": spec.get("method") or None}
        if fault["method"] is not None and not isinstance(fault["method"], str):
            raise FaultError("method: a text such as \"GET\"")
        param = FAULT_KINDS[kind]
        if param:
            fault[param] = _count(spec.get(param), "fault %s needs %r" % (kind, param))
        fault["times"] = _count(spec.get("times", 0), "times")
        with self._lock:
            fault["id"] = self._next_id
            self._next_id += 1
            self._faults.append(fault)
        return fault

    def remove(self, fault_id=None):
        with self._lock:
            if fault_id is None:
                self._faults.clear()
            else:
                self._faults = [f for f in self._faults if f["id"] != fault_id]

    def list(self):
        with self._lock:
            return [dict(f) for f in self._faults]

    def take(self, kind, role, path, method=None):
        """The first fault of this kind that matches, counting one use of it; or None."""
        with self._lock:
            for fault in self._faults:
                if fault["kind"] == kind and _matches(fault, role, path, method):
                    if fault["times"]:
                        fault["times"] -= 1
                        if not fault["times"]:
                            self._faults.remove(fault)
                    return dict(fault)
        return None


def _count(value, what):
    if not isinstance(value, int) or isinstance(value, bool) or value < 0:
        raise FaultError("%s: a whole number >= 0" % what)
    return value


def _matches(fault, role, path, method):
    if fault["role"] and fault["role"] != role:
        return False
    if fault["method"] and (method or "").upper() != fault["method"].upper():
        return False
    want = fault["path"]
    if not want:
        return True
    if want.endswith("*"):
        return (path or "").startswith(want[:-1])
    return want == path


class RequestLog:
    """JSON lines, one per request; written before the answer goes out, so a test that has
    its answer can read the line."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8")

    def write(self, entry):
        entry = dict(entry, time=round(time.time(), 3))
        line = json.dumps(entry, ensure_ascii=True, sort_keys=True)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()

    def clear(self):
        with self._lock:
            self._file.truncate(0)

    def close(self):
        with self._lock:
            self._file.close()


def body_fields(body):
    """The body of a logged request: its length, and the body itself when it is small."""
    fields = {"body_length": len(body)}
    if len(body) <= BODY_KEPT:
        try:
            fields["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            fields["body_hex"] = body.hex()
    return fields


class State:
    def __init__(self, config, state_dir):
        self.config = config
        self.dir = os.path.abspath(state_dir)
        self.faults = Faults()
        for listener in config.listeners:
            if listener.kind in ("http", "upload"):
                for role in listener.roles:
                    os.makedirs(self.http_root(role), exist_ok=True)
        for user, _ in config.accounts.values():
            os.makedirs(self.ftp_home(user), exist_ok=True)
        # The crash reporter puts its archives into "debugreport" of the crash account.
        if "crash" in config.accounts:
            os.makedirs(os.path.join(self.ftp_home(config.accounts["crash"][0]), "debugreport"),
                        exist_ok=True)
        log_user = config.accounts.get("log", (None, None))[0]
        if log_user:  # the folders of the failed downloads', video uploads' and photo uploads' logs
            for folder in ("download_errorlog", "errorlog", "photo_upload_errorlog"):
                os.makedirs(os.path.join(self.ftp_home(log_user), folder), exist_ok=True)
        if "upload" in config.accounts:
            for role, _ in config.upload_hosts:
                os.makedirs(self.upload_home(role, config.accounts["upload"][0]), exist_ok=True)
        self.log = RequestLog(os.path.join(self.dir, "requests.jsonl"))
        self.stopping = threading.Event()  # set when the emulator ends: delays end with it
        self._records = {}
        self._records_lock = threading.Lock()

    def record(self, name, entry):
        """Appends `entry` to records/<name>.jsonl (name: letters, digits, "_")."""
        if not name.replace("_", "").isalnum():
            raise ValueError("bad record name %r" % name)
        with self._records_lock:
            log = self._records.get(name)
            if log is None:
                os.makedirs(os.path.join(self.dir, "records"), exist_ok=True)
                log = RequestLog(os.path.join(self.dir, "records", name + ".jsonl"))
                self._records[name] = log
        log.write(entry)

    def clear_records(self):
        with self._records_lock:
            for log in self._records.values():
                log.clear()

    def http_root(self, role):
        return os.path.join(self.dir, "http", role)

    def ftp_home(self, user):
        return os.path.join(self.dir, "ftp", user)

    def upload_home(self, role, user):
        """The folder of an FTP account on an upload host."""
        return os.path.join(self.dir, "upload_hosts", role, user)
