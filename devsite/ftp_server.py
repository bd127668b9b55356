"""The FTP side: pyftpdlib with one thread per connection, every [ftp] account of site.ini
with its home folder under the state folder.

Faults on FTP: "close_at" ends an upload (STOR, APPE) after that many bytes of this transfer
have reached the file, and drops the connection; "delay" waits before a transfer command;
"status" answers a file command with that reply code; "throttle" paces the data connection.
The role of a session is its port's role; when feedback_ftp and upload_ftp share a port,
the upload account's sessions are upload_ftp and the others feedback_ftp.
"""

import os
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.log import logger
from pyftpdlib.servers import ThreadedFTPServer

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
    upload_user = None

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
            wanted = "upload_ftp" if arg == self.upload_user else "feedback_ftp"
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
                    time.sleep(delay["ms"] / 1000.0)
            if cmd in ("STOR", "APPE"):
                cut = self.fault("close_at", path, cmd)
                self.pending_cut = cut["bytes"] if cut else None
        super().process_command(cmd, *args, **kwargs)


def _text(path):
    return os.fsencode(path).decode("utf-8", "replace")


class Server(ThreadedFTPServer):
    poll_timeout = 0.1  # how soon connection threads notice the end

    def __init__(self, listener, state):
        authorizer = DummyAuthorizer()
        for user, password in state.config.accounts.values():
            authorizer.add_user(user, password, state.ftp_home(user), perm="elradfmwMT")
        upload = state.config.accounts.get("upload", (None, None))[0]
        handler = type("Session_%d" % listener.port, (Session,),
                       {"roles": tuple(listener.roles), "state": state,
                        "authorizer": authorizer, "upload_user": upload})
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
