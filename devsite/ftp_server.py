"""The FTP side: pyftpdlib with one thread per connection, every [ftp] account of site.ini
with its home folder under the state folder.

Faults on FTP: "close_at" ends an upload (STOR, APPE) after that many bytes of this transfer
have reached the file, and drops the connection; "delay" waits before a transfer command (less when the peer leaves);
"status" answers a file command with that reply code; "throttle" paces the data connection.
The role of a session is its port's role; when feedback_ftp and upload_ftp share a port,
the sessions of the upload host's accounts (videos and photo packages) are upload_ftp and the
others feedback_ftp.

An upload host (UploadHostServer) speaks HTTP and FTP on one port, as the client uses one host
text for "ftp://...@host/" and "http://host/vup/api/...": a peer that sends first, within the
protocol wait, is an HTTP client; any other gets the FTP greeting. There only the video-upload
account logs in, into the host's own folder (upload_hosts/<role>/<user>).
"""

import os
import select
import socket
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.log import logger
from pyftpdlib.servers import ThreadedFTPServer

from state import wait_for_peer

FAULTED_COMMANDS = ("STOR", "APPE", "RETR", "SIZE", "MKD", "CWD", "DELE")
TRANSFER_COMMANDS = ("STOR", "APPE", "RETR")


class DataChannel(DTPHandler):
    def __init__(self, sock, cmd_channel):
        throttle = cmd_channel.fault("throttle", None)
        self.rate = throttle["rate"] if throttle else 0
        self.cut_at = None
        self._moved = 0
        self._started = None
        self._resume = None
        super().__init__(sock, cmd_channel)
        if self.rate:  # small pieces keep the pace even
            self.ac_in_buffer_size = self.ac_out_buffer_size = max(1, min(65536, self.rate // 10))

    def use_sendfile(self):
        return not self.rate and super().use_sendfile()

    def _pace(self, count):
        """Pauses the channel for as long as it is ahead of the throttle's rate."""
        if not self.rate or not count:
            return
        if self._started is None:
            self._started = time.monotonic()
        self._moved += count
        ahead = self._moved / self.rate - (time.monotonic() - self._started)
        if ahead > 0.001:
            events = self.ioloop.READ if self.receive else self.ioloop.WRITE
            self.del_channel()
            self._resume = self.ioloop.call_later(ahead, lambda: self.add_channel(events=events),
                                                  _errback=self.handle_error)

    def send(self, data):
        sent = super().send(data)
        self._pace(sent)
        return sent

    def enable_receiving(self, type, cmd):
        self.cut_at = self.cmd_channel.pending_cut
        self.cmd_channel.pending_cut = None
        super().enable_receiving(type, cmd)

    def recv(self, buffer_size):
        if self.cut_at is not None:  # never read past the cut
            buffer_size = max(1, min(buffer_size, self.cut_at - self.tot_bytes_received))
        chunk = super().recv(buffer_size)
        self._pace(len(chunk))
        return chunk

    def handle_read(self):
        if self.cut_at is None or self.tot_bytes_received < self.cut_at:
            super().handle_read()
        if self.cut_at is not None and self.tot_bytes_received >= self.cut_at and not self._closed:
            self._resp = ("426 Connection closed; transfer aborted.", logger.info)
            self.transfer_finished = False
            self.close()
            self.cmd_channel.close_when_done()

    handle_read_event = handle_read

    def close(self):
        if self._resume is not None and not self._resume.cancelled:
            self._resume.cancel()
        if not self._closed and self.file_obj is not None:
            # The bytes reach the file and the line the log before the peer sees the end.
            self.file_obj.flush()
            self.cmd_channel.log_entry(self.cmd, self.cmd_channel.fs.fs2ftp(self.file_obj.name),
                                       body_length=self.get_transmitted_bytes(),
                                       completed=self.transfer_finished)
        super().close()


class Session(FTPHandler):
    dtp_handler = DataChannel
    unicode_errors = "surrogateescape"  # file names reach the disk as the bytes sent
    banner = "devsite FTP ready."
    auth_failed_timeout = 0.1  # a refused login answers quickly
    roles = ()  # set per server
    state = None
    upload_users = ()

    def on_connect(self):
        self.role = self.roles[0]
        self.pending_cut = None

    def fault(self, kind, path, command=None):
        return self.state.faults.take(kind, self.role, path, command)

    def log_entry(self, method, path, **fields):
        entry = {"role": self.role, "method": method, "path": _text(path),
                 "user": self.username or ""}
        entry.update(fields)
        self.state.log.write(entry)

    def process_command(self, cmd, *args, **kwargs):
        arg = args[0] if args else ""
        if cmd == "USER" and len(self.roles) > 1:
            wanted = "upload_ftp" if arg in self.upload_users else "feedback_ftp"
            self.role = wanted if wanted in self.roles else self.roles[0]
        path = self.fs.fs2ftp(arg) if self.proto_cmds[cmd]["perm"] and arg else arg
        self.log_entry(cmd, "******" if cmd == "PASS" else path)
        if self.authenticated and cmd in FAULTED_COMMANDS:
            status = self.fault("status", path, cmd)
            if status:
                self.respond("%d devsite fault." % status["status"])
                return
            if cmd in TRANSFER_COMMANDS:
                delay = self.fault("delay", path, cmd)
                if delay:
                    wait_for_peer(self.socket, delay["ms"] / 1000.0, self.state.stopping)
            if cmd in ("STOR", "APPE"):
                cut = self.fault("close_at", path, cmd)
                self.pending_cut = cut["bytes"] if cut else None
        super().process_command(cmd, *args, **kwargs)


def _text(path):
    return os.fsencode(path).decode("utf-8", "replace")


class Server(ThreadedFTPServer):
    poll_timeout = 0.1  # how soon connection threads notice the end

    def __init__(self, listener, state, homes=None):
        """`homes`: (user, password, folder) of each account; every account of site.ini in
        its home under ftp/ when None."""
        if homes is None:
            homes = [(user, password, state.ftp_home(user))
                     for user, password in state.config.accounts.values()]
        authorizer = DummyAuthorizer()
        for user, password, home in homes:
            authorizer.add_user(user, password, home, perm="elradfmwMT")
        upload = tuple(state.config.accounts[name][0] for name in ("upload", "photo")
                       if name in state.config.accounts)
        handler = type("Session_%d" % listener.port, (Session,),
                       {"roles": tuple(listener.roles), "state": state,
                        "authorizer": authorizer, "upload_users": upload})
        super().__init__((listener.host, listener.port), handler, ioloop=IOLoop())
        self._exit = threading.Event()  # per server, not shared by the class
        self._lock = threading.Lock()

    def _start_task(self, *args, **kwargs):
        thread = threading.Thread(*args, **kwargs)
        thread.daemon = True
        return thread

    def run(self, stop):
        while not stop.is_set():
            self.ioloop.loop(0.1, blocking=False)
        self.close_all()


class UploadHostServer(Server):
    """An upload host: HTTP and FTP on one port (see the top of this file)."""

    def __init__(self, listener, state, http, wait_ms):
        """`http`: the HTTP side (http_server.Connections) of this host's role."""
        upload = state.config.accounts.get("upload")
        homes = []
        if upload:
            homes.append((upload[0], upload[1], state.upload_home(listener.roles[0], upload[0])))
        super().__init__(listener, state, homes)
        self._http = http
        self._wait = wait_ms / 1000.0

    def handle_accepted(self, sock, addr):
        # The wait for the peer's first bytes happens on a thread of the connection's own, so
        # that one silent peer never holds back the next connection.
        threading.Thread(target=self._serve, args=(sock, addr), daemon=True,
                         name="upload-host %r" % (addr,)).start()

    def _serve(self, sock, addr):
        try:
            sock.setblocking(True)
            readable = select.select([sock], [], [], self._wait)[0]
            if readable and not sock.recv(1, socket.MSG_PEEK):
                sock.close()  # the peer left without a word
                return
        except (OSError, ValueError):
            sock.close()
            return
        if readable:
            self._http.serve(sock, addr)
        else:
            self._serve_ftp(sock, addr)

    def _serve_ftp(self, sock, addr):
        """One FTP session on this thread, with an IO loop of its own."""
        with self._lock:
            self._active_tasks.append(threading.current_thread())
        with IOLoop() as ioloop:
            handler = self.handler(sock, self, ioloop=ioloop)
            if not handler.connected:
                return
            self.ip_map.append(addr[0])
            try:
                handler.handle()
            except Exception:
                handler.handle_error()
            # A refused login takes the channel out of the loop until its delayed reply, so
            # the session lasts while it has a channel or a call pending.
            while (ioloop.socket_map or ioloop.sched._tasks) and not self._exit.is_set():
                if ioloop.socket_map:
                    ioloop.poll(timeout=self.poll_timeout)
                else:
                    time.sleep(self.poll_timeout)
                if ioloop.sched._tasks:
                    ioloop.sched.poll()
                    if not ioloop.socket_map:
                        ioloop.sched.reheapify()  # drops the calls of a closed session
