#!/usr/bin/python3
"""Self-check of the emulator from the Python side: what the C++ harness tests leave out
(throttling, HEAD, answers without a length, chunked bodies, file names as bytes, settings checks, the fault table,
a clean end on SIGTERM)."""

import ftplib
import http.client
import io
import json
import os
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSITE = os.path.dirname(HERE)
sys.path.insert(0, DEVSITE)

import config  # noqa: E402
import state  # noqa: E402


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


class Running(unittest.TestCase):
    """One emulator for the class, with a main and an FTP host."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="qiro-devsite-selfcheck-")
        ini = os.path.join(cls.dir.name, "site.ini")
        cls.state = os.path.join(cls.dir.name, "state")
        cls.errors = open(os.path.join(cls.dir.name, "errors.txt"), "wb")
        for _ in range(5):  # another process may take a free port first: exit code 3
            cls.http_port, cls.ftp_port, cls.media_port, cls.api_port = free_ports(4)
            with open(ini, "w") as out:
                out.write("[hosts]\nmain=127.0.0.1:%d\nupload_ftp=127.0.0.1:%d\n"
                          "media=127.0.0.1:%d\nupload_api=127.0.0.1:%d\n"
                          "[keys]\ndownload=k&y=+%%#\n"
                          "[ftp]\nupload_user=up\nupload_password=pw\n"
                          % (cls.http_port, cls.ftp_port, cls.media_port, cls.api_port))
            cls.proc = subprocess.Popen(
                [sys.executable, os.path.join(DEVSITE, "server.py"), "--site-ini", ini,
                 "--state-dir", cls.state], stdout=subprocess.PIPE, stderr=cls.errors)
            cls.ready_line = cls.proc.stdout.readline().decode()
            if "devsite ready" in cls.ready_line or cls.proc.wait(30) != 3:
                break
            cls.proc.stdout.close()

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.proc.stdout.close()
        cls.errors.close()
        cls.dir.cleanup()

    def setUp(self):
        with open(self.errors.name) as errors:
            self.assertIn("devsite ready", self.ready_line, errors.read())
        self.assertEqual(self.request("POST", "/__devsite/reset")[0], 200)

    def request(self, method, path, body=None, headers=None, port=None):
        conn = http.client.HTTPConnection("127.0.0.1", port or self.http_port, timeout=30)
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp.status, dict(resp.getheaders()), data

    def fault(self, **spec):
        status, _, body = self.request("POST", "/__devsite/faults", json.dumps(spec))
        self.assertEqual(status, 200, body)

    def log(self):
        with open(os.path.join(self.state, "requests.jsonl")) as lines:
            return [json.loads(line) for line in lines]

    def serve(self, name, data, role="main"):
        path = os.path.join(self.state, "http", role, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)

    def ftp(self):
        session = ftplib.FTP()
        session.connect("127.0.0.1", self.ftp_port, timeout=30)
        session.login("up", "pw")
        return session

    def test_http_throttle_paces_the_body(self):
        self.serve("slow.bin", b"x" * 30000)
        self.fault(kind="throttle", role="main", rate=20000)
        start = time.monotonic()
        status, _, data = self.request("GET", "/slow.bin")
        self.assertEqual((status, len(data)), (200, 30000))
        self.assertGreaterEqual(time.monotonic() - start, 1.0)

    def test_ftp_throttle_paces_uploads(self):
        self.fault(kind="throttle", role="upload_ftp", rate=20000)
        session = self.ftp()
        start = time.monotonic()
        session.storbinary("STOR t.bin", io.BytesIO(b"y" * 30000))
        self.assertGreaterEqual(time.monotonic() - start, 1.0)
        session.quit()
        with open(os.path.join(self.state, "ftp", "up", "t.bin"), "rb") as received:
            self.assertEqual(received.read(), b"y" * 30000)

    def test_head_gives_the_length_without_a_body(self):
        self.serve("h.bin", b"12345")
        status, headers, data = self.request("HEAD", "/h.bin")
        self.assertEqual((status, headers["Content-Length"], data), (200, "5", b""))

    def test_no_length_ends_the_body_with_the_connection(self):
        self.serve("n.bin", b"whole body")
        self.fault(kind="no_length", role="main", path="/n.bin")
        for method, body in (("HEAD", b""), ("GET", b"whole body")):
            status, headers, data = self.request(method, "/n.bin")
            self.assertEqual((status, data), (200, body))
            self.assertNotIn("Content-Length", headers)

    def test_chunked_body_is_read_and_logged(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=30)
        conn.request("POST", "/api?x=1", body=iter([b"ab", b"cd"]))  # sent chunked
        conn.getresponse().read()
        conn.close()
        entry = self.log()[-1]
        self.assertEqual((entry["body"], entry["body_length"], entry["query"]), ("abcd", 4, "x=1"))

    def test_file_names_are_the_bytes_sent(self):
        name = os.fsdecode(b"\xc4\xe3.flv")  # a GBK name stays GBK on disk
        self.serve(name, b"flv")
        status, headers, data = self.request("GET", "/%C4%E3.flv")
        self.assertEqual((status, data, headers["Content-Type"]), (200, b"flv", "video/x-flv"))

    def test_prefix_faults_and_bad_requests_to_the_control(self):
        self.serve("a.txt", b"a")
        self.fault(kind="status", path="/a*", status=404, times=1)
        self.assertEqual(self.request("GET", "/a.txt")[0], 404)
        self.assertEqual(self.request("GET", "/a.txt")[0], 200)
        self.assertEqual(self.request("POST", "/__devsite/faults", "{")[0], 400)
        self.assertEqual(self.request("DELETE", "/__devsite/faults?id=x")[0], 400)
        self.assertEqual([e["path"] for e in self.log()], ["/a.txt", "/a.txt"])

    def test_ftp_cut_reply_and_log(self):
        self.fault(kind="close_at", role="upload_ftp", path="/c.bin", bytes=10)
        session = self.ftp()
        with self.assertRaises((ftplib.Error, OSError, EOFError)):
            session.storbinary("STOR c.bin", io.BytesIO(b"z" * 100000))
        session.close()
        ends = [e for e in self.log() if "completed" in e]
        self.assertEqual((ends[-1]["body_length"], ends[-1]["completed"]), (10, False))

    def test_media_resumed_parts(self):
        video = bytes(range(256)) * 4
        self.serve("flv/v.flv", video, "media")
        cases = [  # query, status, body
            ("", 200, video),
            ("?start=0&dmode=1", 200, video),
            ("?start=1000&dmode=1", 200, video[:13] + video[1000:]),
            ("?start=1023&dmode=1", 200, video[:13] + video[1023:]),
            ("?start=1024&dmode=1", 416, b""),
            ("?start=x&dmode=1", 400, None),
        ]
        for query, status, body in cases:
            got, headers, data = self.request("GET", "/flv/v.flv" + query, port=self.media_port)
            self.assertEqual(got, status, query)
            if body is not None:
                self.assertEqual((data, int(headers["Content-Length"])), (body, len(body)), query)
        self.fault(kind="ignore_range", role="media", times=1)
        self.assertEqual(self.request("GET", "/flv/v.flv?start=1000&dmode=1",
                                      port=self.media_port)[2], video)

    def test_faults_by_method(self):
        self.serve("flv/m.flv", b"x" * 100, "media")
        self.fault(kind="status", role="media", method="HEAD", status=500)
        self.assertEqual(self.request("HEAD", "/flv/m.flv", port=self.media_port)[0], 500)
        self.assertEqual(self.request("GET", "/flv/m.flv", port=self.media_port)[0], 200)
        self.assertEqual(self.request("POST", "/__devsite/faults",
                                      json.dumps({"kind": "delay", "ms": 1, "method": 3}))[0], 400)

    def test_download_address_script(self):
        import hashlib
        import urllib.parse
        self.serve("flv/clip.flv", b"FLV", "media")
        self.serve("flv/clip.title", "标题 A&B".encode("utf-8"), "media")
        self.serve("flv/bare.flv", b"FLV", "media")

        def ask(page, t="1700000000", token=None):
            if token is None:
                token = hashlib.md5(("k&y=+%#" + t + page).encode("utf-8")).hexdigest()
            body = "&".join("%s=%s" % (name, urllib.parse.quote(value.encode("gbk"), safe=""))
                            for name, value in (("showurl", page), ("t", t), ("token", token)))
            status, _, data = self.request(
                "POST", "/vup/api/qiro_down_flv.php", body,
                {"Content-Type": "application/x-www-form-urlencoded"}, port=self.api_port)
            return status, data.decode("utf-8")

        media = "127.0.0.1:%d" % self.media_port
        self.assertEqual(ask("http://h/v/clip.html"),
                         (200, "title=标题 A&B&flv=http://%s/flv/clip.flv&error=" % media))
        self.assertEqual(ask("http://h/x/v/bare.html?a=1"),
                         (200, "title=bare&flv=http://%s/flv/bare.flv&error=" % media))
        for page in ("http://h/v/none.html", "http://h/v/clip.htm", "http://h/v/..%2Fclip.html"):
            self.assertEqual(ask(page), (200, "title=&flv=&error=notfound"), page)
        self.assertEqual(ask("http://h/v/clip.html", token="0" * 32)[0], 403)

    def test_zz_sigterm_ends_cleanly(self):  # runs last: it ends the emulator
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(30), 0)
        self.assertFalse(os.path.exists(os.path.join(self.state, "ready.json")))


class Settings(unittest.TestCase):
    def test_hosts(self):
        self.assertEqual(config.split_host("localhost:80"), ("127.0.0.1", 80))
        self.assertEqual(config.split_host("[::1]:81"), ("::1", 81))
        self.assertEqual(config.split_host("127.5.0.1:82"), ("127.5.0.1", 82))
        for bad in ("10.0.0.1:80", "[::]:80", "host:80", "127.0.0.1", "127.0.0.1:0",
                    "127.0.0.1:99999"):
            with self.assertRaises(config.ConfigError, msg=bad):
                config.split_host(bad)

    def test_two_http_hosts_cannot_share_a_port(self):
        with tempfile.NamedTemporaryFile("w", suffix=".ini") as ini:
            ini.write("[hosts]\nmain=127.0.0.1:17999\nmember=127.0.0.1:17999\n")
            ini.flush()
            with self.assertRaises(config.ConfigError):
                config.SiteConfig(ini.name)


class FaultTable(unittest.TestCase):
    def test_matching_and_uses(self):
        faults = state.Faults()
        faults.add({"kind": "bad_signature", "role": "upload_api", "path": "/check", "times": 2})
        self.assertIsNone(faults.take("bad_signature", "main", "/check"))
        self.assertIsNone(faults.take("bad_signature", "upload_api", "/other"))
        self.assertIsNotNone(faults.take("bad_signature", "upload_api", "/check"))
        self.assertIsNotNone(faults.take("bad_signature", "upload_api", "/check"))
        self.assertIsNone(faults.take("bad_signature", "upload_api", "/check"))
        kept = faults.add({"kind": "delay", "ms": 5})
        for _ in range(3):
            self.assertEqual(faults.take("delay", "any", "/x")["ms"], 5)
        faults.add({"kind": "status", "status": 500, "method": "head", "times": 1})
        self.assertIsNone(faults.take("status", "media", "/a", "GET"))
        self.assertEqual(faults.take("status", "media", "/a", "HEAD")["status"], 500)
        faults.remove(kept["id"])
        self.assertEqual(faults.list(), [])
        for bad in ({"kind": "nope"}, {"kind": "close_at"}, {"kind": "delay", "ms": -1},
                    {"kind": "delay", "ms": True}, {"kind": "delay", "ms": 1, "times": "x"}):
            with self.assertRaises(state.FaultError, msg=bad):
                faults.add(bad)


class PhotoPackage(unittest.TestCase):
    """The album host confirms only a whole package of copies of one base."""

    def package(self, folder, name, entries, keep=0):
        """A tar of (entry name, size) at folder/name; with `keep`, only its first bytes."""
        path = os.path.join(folder, name)
        with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
            for entry, size in entries:
                info = tarfile.TarInfo(entry)
                info.size = size
                tar.addfile(info, io.BytesIO(b"x" * size))
        if keep:
            with open(path, "r+b") as raw:
                raw.truncate(keep)
        return path

    def test_whole_packages_of_one_base(self):
        from handlers import album
        base = "m_0123456789abcdef"
        jpg = [(p + base + "_sp.jpg", 700) for p in ("orgin_", "", "p2v_", "cover_", "thumb_")]
        cases = [
            ("every copy", jpg, 0, True),
            ("a subset in another order", [jpg[3], jpg[1]], 0, True),
            ("gif copies", [("thumb_" + base + "_sp.gif", 10)], 0, True),
            ("no entry", [], 0, False),
            ("jpg and gif mixed", [jpg[0], ("p2v_" + base + "_sp.gif", 5)], 0, False),
            ("a copy twice", [jpg[1], jpg[1]], 0, False),
            ("another base", [("thumb_other_sp.jpg", 5)], 0, False),
            ("an unknown prefix", [("big_" + base + "_sp.jpg", 5)], 0, False),
            # Five entries of a header and two data blocks each end at byte 7,680.
            ("the end blocks cut", jpg, 7680, False),
            ("an entry cut", jpg, 7000, False),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name, entries, keep, whole in cases:
                with self.subTest(name):
                    path = self.package(folder, base + "_sp.tar", entries, keep)
                    got = album.package_entries(path, base + "_sp.tar")
                    self.assertEqual(got, [e for e, _ in entries] if whole else None)
            self.assertIsNone(album.package_entries(path, "x.tar"))
            self.assertIsNone(album.package_entries(os.path.join(folder, "none_sp.tar"),
                                                    "none_sp.tar"))


if __name__ == "__main__":
    unittest.main(verbosity=1)
