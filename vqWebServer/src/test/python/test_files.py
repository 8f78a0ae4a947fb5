"""Files of the resource folder, bad targets, Host and Origin checks, the
size caps and the help route, on the shipped program (no browser sessions)."""

import os
import socket
import subprocess
import unittest

from web_common import WebServerTestCase, main, vqwebserver, wait_until

LOGO = bytes(range(256)) * 5 + b"x" * 20  # 1300 bytes, every byte value


class FileRoutes(WebServerTestCase):
    fixtures = False

    @classmethod
    def prepare_folder(cls, folder):
        os.makedirs(os.path.join(folder, "css"))
        os.makedirs(os.path.join(folder, "onlinehelp", "sections"))
        with open(os.path.join(folder, "image.png"), "wb") as f:
            f.write(LOGO)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write("<p>root</p>")
        with open(os.path.join(folder, "css", "index.html"), "w") as f:
            f.write("<p>css</p>")
        help_dir = os.path.join(folder, "onlinehelp")
        with open(os.path.join(help_dir, "index.html"), "w") as f:
            f.write("<html><body><sections/></body></html>")
        with open(os.path.join(help_dir, "noHelpFound.html"), "w") as f:
            f.write("<p>none</p>")
        for name in ("intro", "scope"):
            with open(os.path.join(help_dir, "sections", name + ".html"), "w") as f:
                f.write("<p>%s</p>" % name)

    def test_files_are_served_with_type_length_and_cache(self):
        reply = self.server.get("/image.png")
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(reply.body, LOGO)
        self.assertEqual(reply.headers, [("Content-Length", "1300"), ("Content-Type", "image/png"),
                                         ("Cache-Control", "max-age=20000, must-revalidate"),
                                         ("X-Content-Type-Options", "nosniff")])
        cases = [("/css/", b"<p>css</p>"), ("/index.html?v=3", b"<p>root</p>"), ("/%69ndex.html", b"<p>root</p>")]
        for target, body in cases:
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual((reply.status, reply.body), (200, body))
        self.assertEqual(self.server.get("/missing.html").status, 404)
        self.assertIn(b"404 Not Found", self.server.get("/missing.html").body)

    def test_bad_targets_and_methods(self):
        cases = [("GET", "/x/../y", 400), ("GET", "/%", 400), ("GET", "/%G1", 400), ("GET", "x.html", 400),
                 ("GET", "/?data=a..b", 400), ("HEAD", "/index.html", 501), ("PUT", "/index.html", 501)]
        for method, target, status in cases:
            with self.subTest(method=method, target=target):
                self.assertEqual(self.server.request(method, target).status, status)
        raw = vqwebserver.raw_exchange(self.server.port, b"GET / HTTP/1.0\r\nHost:x\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.0 400 Bad Request\r\n"), raw[:80])
        self.assertServing()

    def test_host_and_origin(self):
        port = self.server.port
        own = "http://127.0.0.1:%d" % port
        cases = [
            # (target, headers, send Host of the server, expected status)
            ("/index.html", [("Host", "localhost:%d" % port)], False, 200),
            ("/index.html", [("Host", "evil.example:%d" % port)], False, 403),
            ("/index.html", [("Host", "127.0.0.1")], False, 403),
            ("/index.html", [], False, 200),
            ("/index.html", [("Origin", "http://evil.example")], True, 200),
            ("/", [("Origin", "http://evil.example")], True, 403),
            ("/pollAJAX", [("Origin", "null")], True, 403),
            ("/?action=set", [("Origin", "http://evil.example")], True, 403),
            ("/message?action=error", [("Origin", own + "0")], True, 403),
            ("/upload", [("Origin", "http://evil.example")], True, 403),
            ("/ws", [("Origin", "http://evil.example")], True, 403),
            ("/", [("Origin", own)], True, 500),
        ]
        for target, headers, host, status in cases:
            with self.subTest(target=target, headers=headers):
                self.assertEqual(self.server.request("GET", target, headers=headers, host=host).status, status)

    def test_a_session_without_its_configuration_files_fails(self):
        # This resource folder holds no vqHttpConfig.xml.
        reply = self.server.get("/")
        self.assertEqual(reply.status, 500)
        self.assertTrue(reply.body.startswith(b"Starting of new session failed due to following exception: "))
        self.assertIn(b"vqHttpConfig.xml", reply.body)
        self.assertEqual(reply.header("Content-Type"), "text/plain")
        for target in ("/pollAJAX", "/log", "/?action=set"):
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual((reply.status, reply.body), (400, b"Missing session key vqHTTPSession."))
        reply = self.server.get("/pollAJAX?vqSessionId=0")
        self.assertEqual(reply.body, b"Illegal session ID '0' or session not running on current server.")

    def test_caps(self):
        port = self.server.port
        head = b"GET /" + b"a" * (64 * 1024) + b" HTTP/1.0\r\n\r\n"
        self.assertTrue(vqwebserver.raw_exchange(port, head).startswith(b"HTTP/1.0 431 "))
        big = b"POST /upload HTTP/1.0\r\nContent-Length: 1000000000000\r\n\r\n"
        reply = vqwebserver.Reply(vqwebserver.raw_exchange(port, big))
        self.assertEqual(reply.status_line, "HTTP/1.0 413 Payload Too Large")
        self.assertServing()

    def test_accepting_resumes_after_running_out_of_descriptors(self):
        pid = self.server.proc.pid
        limits = open("/proc/%d/limits" % pid).read()
        soft, hard = [line.split()[3:5] for line in limits.splitlines() if line.startswith("Max open files")][0]
        tight = len(os.listdir("/proc/%d/fd" % pid)) + 2
        subprocess.run(["prlimit", "--pid", str(pid), "--nofile=%d:%s" % (tight, hard)], check=True)
        held = []
        try:
            for _ in range(6):
                held.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=10))
            self.assertTrue(self.server.wait_log("handle_accept got an error system:24 "), self.server.log_text())
        finally:
            for s in held:
                s.close()
            subprocess.run(["prlimit", "--pid", str(pid), "--nofile=%s:%s" % (soft, hard)], check=True)
        self.assertTrue(wait_until(lambda: self.server.get("/image.png").status == 200))
        self.assertServing()

    def test_help(self):
        cases = [("/help?section=intro;scope", "<p>intro</p><p>scope</p>"),
                 ("/help?SECTION=scope;;nothere", "<p>scope</p>"),
                 ("/help?section=none", "<p>none</p>"),
                 # Each section once, in the order first named.
                 ("/help?section=scope;intro;scope;" + ";".join(["scope"] * 3000), "<p>scope</p><p>intro</p>")]
        for target, inserted in cases:
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.body.decode(), "<html><body>%s</body></html>" % inserted)
                self.assertEqual(reply.header("Content-Type"), "application/xhtml+xml")
        # Every section, in the folder's order.
        for target in ("/help", "/help?section=a.b"):
            body = self.server.get(target).body.decode()
            self.assertIn("<p>intro</p>", body)
            self.assertIn("<p>scope</p>", body)
        # Route tests are case-sensitive: /HELP is a command URI.
        self.assertEqual(self.server.get("/HELP").body, b"Missing session key vqHTTPSession.")


class HelpFolderIsAFile(WebServerTestCase):
    fixtures = False

    @classmethod
    def prepare_folder(cls, folder):
        os.makedirs(os.path.join(folder, "onlinehelp"))
        with open(os.path.join(folder, "onlinehelp", "index.html"), "w") as f:
            f.write("<sections/>")
        with open(os.path.join(folder, "onlinehelp", "noHelpFound.html"), "w") as f:
            f.write("none")
        with open(os.path.join(folder, "onlinehelp", "sections"), "w") as f:
            f.write("not a folder")

    def test_sections_path_that_is_a_file_counts_as_missing(self):
        reply = self.server.get("/help")
        self.assertEqual((reply.status, reply.body), (200, b"none"))
        self.assertTrue(self.server.wait_log("not found."))
        self.assertServing()


if __name__ == "__main__":
    main()
