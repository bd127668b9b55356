"""The HTTP side: one threaded server per listening port, one host role per server.

Every request is read whole, handed to its route, logged, and answered with the faults that
apply to it: "status" replaces the answer, "delay" waits before it, "close_at" ends the
connection after that many body bytes, "throttle" paces the body, "no_length" leaves out the
Content-Length header and ends the body by closing the connection.
"""

import http.server
import socket
import time

import routes
from state import body_fields, wait_for_peer

CONTROL_PREFIX = "/__devsite/"  # reserved on every host; never logged, never faulted
CHUNK = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as libcurl expects
    server_version = "devsite"
    role = None  # set per server
    state = None

    def log_message(self, format, *args):  # the request log replaces the console lines
        pass

    def do_GET(self):
        self._serve()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_GET

    def _serve(self):
        req = routes.Request(self.state, self.role, self.command, self.path, self.headers,
                             self._read_body())
        control = req.raw_path.startswith(CONTROL_PREFIX)
        fault = None if control else self.state.faults.take("status", self.role, req.raw_path, req.method)
        if fault:
            resp = routes.Response.text("devsite fault: status %d\n" % fault["status"],
                                        fault["status"])
        else:
            resp = self._dispatch(req)
        if not control:
            entry = {"role": self.role, "method": self.command, "path": req.raw_path,
                     "query": req.query, "status": resp.status,
                     "headers": {k: ", ".join(self.headers.get_all(k)) for k in self.headers}}
            entry.update(body_fields(req.body))
            self.state.log.write(entry)
            delay = self.state.faults.take("delay", self.role, req.raw_path, req.method)
            if delay:
                wait_for_peer(self.connection, delay["ms"] / 1000.0, self.state.stopping)
        self._answer(req, resp, control)

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():  # trailers
                        pass
                    return b"".join(parts)
                parts.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _dispatch(self, req):
        found = routes.find(self.role, req.path)
        if not found:
            return routes.Response.text("not found\n", 404)
        function, methods = found
        if req.method not in methods:
            return routes.Response(405, b"method not allowed\n",
                                   headers={"Allow": ", ".join(methods)})
        try:
            return function(req)
        except Exception as error:  # a broken endpoint answers 500 and says why
            self.server.report("%s %s: %r" % (self.role, req.target, error))
            return routes.Response.text("devsite handler error: %r\n" % error, 500)

    def _answer(self, req, resp, control):
        cut = None if control else self.state.faults.take("close_at", self.role, req.raw_path,
                                                           req.method)
        throttle = None if control else self.state.faults.take("throttle", self.role,
                                                                req.raw_path, req.method)
        no_length = None if control else self.state.faults.take("no_length", self.role,
                                                                 req.raw_path, req.method)
        self.send_response(resp.status)
        for name, value in resp.headers.items():
            for line in value if isinstance(value, (list, tuple)) else [value]:
                self.send_header(name, line)
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(resp.length))
        self.end_headers()
        if req.method == "HEAD":
            return
        limit = resp.length if cut is None else min(cut["bytes"], resp.length)
        try:
            self._send_body(resp, limit, throttle["rate"] if throttle else 0)
            if cut is not None and limit < resp.length:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
        except (ConnectionError, OSError):
            self.close_connection = True

    def _send_body(self, resp, limit, rate):
        start = time.monotonic()
        sent = 0
        if resp.file and hasattr(resp.file, "open"):  # a stream made by its handler
            source = resp.file.open()
        else:
            source = open(resp.file, "rb") if resp.file else None
            if source:
                source.seek(resp.offset)
        try:
            while sent < limit:
                size = min(CHUNK, limit - sent, max(1, rate // 10) if rate else CHUNK)
                data = source.read(size) if source else resp.body[sent:sent + size]
                if not data:
                    break
                self.wfile.write(data)
                sent += len(data)
                if rate:  # keep the average at the rate
                    ahead = sent / rate - (time.monotonic() - start)
                    if ahead > 0:
                        self.wfile.flush()
                        time.sleep(ahead)
        finally:
            if source:
                source.close()


def handler_class(role, state):
    return type("Handler_" + role, (Handler,), {"role": role, "state": state})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, listener, state, report):
        self.address_family = socket.AF_INET6 if ":" in listener.host else socket.AF_INET
        self.report = report
        super().__init__((listener.host, listener.port),
                         handler_class(listener.roles[0], state))


class Connections:
    """The HTTP side of a port that also speaks FTP (an upload host): serves connections
    accepted there, each on the thread that hands it over."""

    def __init__(self, role, state, report):
        self._handler = handler_class(role, state)
        self.report = report  # what Handler expects of its server

    def serve(self, sock, address):
        try:
            self._handler(sock, address, self)
        except OSError:  # the peer went away
            pass
        finally:
            try:
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            sock.close()
