#!/usr/bin/python3
"""The site emulator: every host of a site.ini served on loopback, HTTP and FTP, in one process.

    /usr/bin/python3 devsite/server.py --site-ini FILE --state-dir DIR [--exit-with-parent]
                                       [--protocol-wait-ms N]

Once every server listens it writes DIR/ready.json ({"pid", "hosts"}) and prints one line
"devsite ready: role=address ...". SIGTERM or SIGINT ends it cleanly.
Exit codes: 0 ended on a signal, 2 bad settings (a non-loopback host among them),
3 a port cannot be listened on.
"""

import argparse
import json
import logging
import os
import signal
import sys
import threading

from pyftpdlib.log import config_logging

import config
import ftp_server
import http_server
import routes
from state import State


def fail(code, message):
    print("devsite: %s" % message, file=sys.stderr, flush=True)
    sys.exit(code)


def main():
    parent = os.getppid()
    parser = argparse.ArgumentParser(description="Local emulator of the site's servers.")
    parser.add_argument("--site-ini", required=True)
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="end when the process that started it ends")
    parser.add_argument("--protocol-wait-ms", type=int, default=50,
                        help="how long an upload host waits for an HTTP peer's first bytes "
                             "before it greets an FTP one (default 50)")
    args = parser.parse_args()

    try:
        site = config.SiteConfig(args.site_ini)
    except config.ConfigError as error:
        fail(2, str(error))
    os.makedirs(args.state_dir, exist_ok=True)
    ready_path = os.path.join(args.state_dir, "ready.json")
    if os.path.exists(ready_path):
        os.remove(ready_path)
    state = State(site, args.state_dir)
    config_logging(level=logging.WARNING)  # the request log has every command
    routes.load_handlers()

    def report(message):
        print("devsite: %s" % message, file=sys.stderr, flush=True)

    servers = []
    for listener in site.listeners:
        try:
            if listener.kind == "http":
                servers.append(http_server.Server(listener, state, report))
            elif listener.kind == "upload":
                http = http_server.Connections(listener.roles[0], state, report)
                servers.append(ftp_server.UploadHostServer(listener, state, http,
                                                           args.protocol_wait_ms))
            else:
                servers.append(ftp_server.Server(listener, state))
        except OSError as error:
            fail(3, "cannot listen on %s (%s): %s" % (listener.text(), ", ".join(listener.roles),
                                                       error.strerror or error))

    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())

    threads = []
    for server in servers:
        if isinstance(server, ftp_server.Server):
            target, kwargs = server.run, {"stop": stop}
        else:
            target, kwargs = server.serve_forever, {"poll_interval": 0.1}
        threads.append(threading.Thread(target=target, kwargs=kwargs, daemon=True))
        threads[-1].start()

    hosts = {role: listener.text() for listener in site.listeners for role in listener.roles}
    temp = ready_path + ".tmp"
    with open(temp, "w", encoding="utf-8") as ready:
        json.dump({"pid": os.getpid(), "hosts": hosts}, ready)
    os.replace(temp, ready_path)
    print("devsite ready: " + " ".join("%s=%s" % item for item in hosts.items()), flush=True)

    while not stop.wait(0.2):
        if args.exit_with_parent and os.getppid() != parent:
            break

    state.stopping.set()  # delays in progress end now
    for server in servers:
        if isinstance(server, http_server.Server):
            server.shutdown()
            server.server_close()
    stop.set()
    for thread in threads:
        thread.join(10)
    state.log.close()
    os.remove(ready_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
