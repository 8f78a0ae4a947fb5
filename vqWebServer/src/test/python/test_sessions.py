"""Browser sessions of the test build: tokens, polls, commands, status
messages, failures of every kind the handler maps, uploads, downloads, the
log page, the caps and the time-out sweep."""

import hashlib
import os
import re
import socket
import unittest

from web_common import WebServerTestCase, main, read_to_close, wait_until

UPLOAD_BOUNDARY = "----X"
# The resources the web server ships.
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "vqInterface", "vqHttpCore",
                         "resources")


def multipart(field, filename, content, boundary=UPLOAD_BOUNDARY):
    return ("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" % (boundary, field, filename)).encode() + \
        content + ("\r\n--%s--\r\n" % boundary).encode()


class Sessions(WebServerTestCase):

    def poll(self, token, data=b"", via_query=False):
        if via_query:
            return self.server.request("POST", "/pollAJAX?x=1&vqSessionId=" + token, body=data)
        return self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=data)

    def local(self, token, path):
        body = self.poll(token).body.decode()
        found = re.search(r'<local path="%s">([^<]*)</local>' % re.escape(path), body)
        return None if found is None else found.group(1)

    def test_tokens_name_sessions_and_numbers_stay_private(self):
        first, second = self.server.new_session(), self.server.new_session()
        for token in (first, second):
            self.assertRegex(token, r"^[0-9a-f]{32}$")
        self.assertNotEqual(first, second)
        self.assertEqual(self.local(first, "/local/webserver/ipaddress"), "127.0.0.1")
        self.assertEqual(self.local(first, "/local/webserver/port"), str(self.server.port))
        reply = self.poll(first, b"hello", via_query=True)
        self.assertEqual(reply.status, 200)
        self.assertIn('<poll n="', reply.body.decode())
        self.assertIn(">hello</poll>", reply.body.decode())
        self.assertEqual(reply.header("Cache-Control"), "no-cache, no-store")
        # The header names the session when it holds a key; the query only
        # when it holds none.
        unknown = "f" * 32
        for header, query, status in ((first, unknown, 200), (unknown, first, 400), ("", first, 200)):
            with self.subTest(header=header, query=query):
                reply = self.server.request("POST", "/pollAJAX?vqSessionId=%s&x=1" % query,
                                            headers=[("vqSessionId", header)])
                self.assertEqual(reply.status, status)
        # A session number is not an access key.
        self.assertEqual(self.poll("0").status, 400)
        self.assertEqual(self.poll(first[:-1]).status, 400)
        # Access keys and credentials are not logged.
        self.server.get("/", headers=[("vqSessionId", first), ("Cookie", "c=secret1"),
                                      ("Authorization", "Basic secret2")])
        log = self.server.log_text()
        for secret in (first, "secret1", "secret2"):
            self.assertNotIn(secret, log)
        self.assertIn("HTTP Header: vqSessionId: <redacted>", log)

    def test_request_in_pieces_with_bytes_after_its_body(self):
        token = self.server.new_session()
        head = ("POST /pollAJAX HTTP/1.0\r\nHost: %s\r\nvqSessionId: %s\r\nContent-Length: 5\r\n\r\n"
                % (self.server.host(), token)).encode()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for piece in (head[:7], head[7:], b"hel", b"loTRAILING"):
                s.sendall(piece)
            raw = read_to_close(s)
        self.assertIn(b">hello</poll>", raw)
        self.assertTrue(raw.startswith(b"HTTP/1.0 200 OK\r\n"))

    def test_commands(self):
        token = self.server.new_session()
        reply = self.server.get("/?action=set&path=/local/x&format=string&data=a%2Cb&vqSessionId=" + token)
        self.assertEqual((reply.status, reply.body), (200, b""))
        self.assertEqual(reply.header("Cache-Control"), "max-age=2000, must-revalidate")
        self.assertEqual(self.local(token, "/local/x"), "a,b")
        cases = [("/?vqSessionId=%s&x" % token, 404, b"vector"),
                 ("/?action=set&path=/local/x&x=nan&vqSessionId=" + token, 404, b"bad lexical cast"),
                 ("/?action=set&path=/dev9/oscs/0/freq&data=1&vqSessionId=" + token, 404, b"No device connected"),
                 ("/?action=set&path=/local/x", 400, b"Missing session key vqHTTPSession.")]
        for target, status, text in cases:
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual(reply.status, status)
                self.assertIn(text, reply.body)
        self.assertEqual(self.poll(token).status, 200)

    def test_previous_session_errors_reach_the_new_page(self):
        old = self.server.new_session()
        text = "a&b=c?d%e"
        encoded = text.replace("%", "%2525").replace("&", "%2526").replace("=", "%253D").replace("?", "%253F")
        reply = self.server.get("/message?action=error&data=%s&vqSessionId=%s" % (encoded, old))
        self.assertEqual((reply.status, reply.body), (200, b""))
        self.assertEqual(self.server.get("/message?action=warning&data=w&vqSessionId=" + old).status, 200)
        new = self.server.new_session()
        # An unknown token changes nothing.
        self.assertEqual(self.server.get("/message?action=previousSessionId&data=%s&vqSessionId=%s"
                                         % ("f" * 32, new)).status, 200)
        self.assertIsNone(self.local(new, "/local/seshdialog/previoussessionmessage"))
        self.assertEqual(self.server.get("/message?action=previousSessionId&data=%s&vqSessionId=%s"
                                         % (old, new)).status, 200)
        self.assertEqual(self.local(new, "/local/seshdialog/previoussessionmessage"),
                         "[Previous Session Error] %s\n" % text.replace("&", "&amp;"))
        for target in ("/message?action&vqSessionId=" + new, "/message?action=error&vqSessionId=" + new):
            with self.subTest(target=target):
                self.assertEqual(self.server.get(target).status, 400)

    def test_session_failures(self):
        cases = [("fail-session", b"HTTP Server (session id "),
                 ("fail-devicelost", b"Lost device connection on the data server."),
                 ("fail-memory", b"Memory allocation Error."),
                 ("fail-threadmemory", b"Memory allocation Error.")]
        for command, text in cases:
            with self.subTest(command=command):
                token = self.server.new_session()
                replies = [self.poll(token, command.encode())]
                logged = self.server.log_text().count("Exception in one of the session threads")
                if command.startswith("fail-thread"):
                    self.assertEqual(replies[0].status, 200)
                    self.assertTrue(wait_until(lambda: replies.append(self.poll(token)) or
                                               replies[-1].status != 200))
                    if replies[-1].status == 400:
                        # A sweep came first (see assert_thread_failure_reported).
                        self.assertTrue(wait_until(
                            lambda: self.server.log_text().count("Exception in one of the session threads") > logged))
                        continue
                reply = replies[-1]
                self.assertEqual(reply.status, 500, reply.body)
                self.assertIn(text, reply.body)
                # The session is stopped and deleted by a later sweep.
                self.assertTrue(wait_until(lambda: self.poll(token).status == 400))
        # A session thread's common failure reaches that session only, and an
        # unknown kind leaves the request answered 500 while the server goes on.
        other = self.server.new_session()
        for command in (b"fail-thread", b"fail-threadunknown"):
            with self.subTest(command=command):
                self.assert_thread_failure_reported(command)
                self.assertEqual(self.poll(other).status, 200)

    def assert_thread_failure_reported(self, command):
        # A poll after the failure gets it (500); a sweep that came first (the
        # thread failed between a poll's check and its sweep) logs it instead.
        text = "Exception in one of the session threads"
        failing = self.server.new_session()
        logged = self.server.log_text().count(text)
        self.poll(failing, command)
        statuses = []
        self.assertTrue(wait_until(lambda: statuses.append(self.poll(failing).status) or statuses[-1] != 200))
        self.assertIn(statuses[-1], (500, 400))
        if statuses[-1] == 400:
            self.assertTrue(wait_until(lambda: self.server.log_text().count(text) > logged))

    def test_upload(self):
        token = self.server.new_session()
        ctype = "multipart/form-data; boundary=" + UPLOAD_BOUNDARY
        content = b"\x00\x01data\r\n--"
        body = multipart("file", "se&t 1.xml", content)
        reply = self.server.request("POST", "/upload", headers=[("vqSessionId", token), ("Content-Type", ctype)],
                                    body=body)
        self.assertEqual(reply.status, 202)
        self.assertEqual(self.local(token, "/local/msgdialog/title"), "File Upload")
        self.assertEqual(self.local(token, "/local/msgdialog/text"),
                         "Upload received\nFile 'se&amp;t 1.xml' (10 bytes, field file, type "
                         "application/octet-stream) taken; read back 10 bytes, MD5 %s.\n"
                         % hashlib.md5(content).hexdigest())
        cases = [("multipart/form-data; boundary=abc", body,
                  "Error: Invalid boundary 'abc' in Content-Type header 'multipart/form-data; boundary=abc'"),
                 ("text/plain", body, "Error: Invalid Content-Type 'text/plain' used for upload"),
                 (ctype, body[:-10], "Error parsing multipart data")]
        for content_type, payload, text in cases:
            with self.subTest(content_type=content_type):
                reply = self.server.request("POST", "/upload", headers=[("vqSessionId", token),
                                                                         ("Content-Type", content_type)],
                                            body=payload)
                self.assertEqual(reply.status, 202)
                self.assertIn(text, self.local(token, "/local/msgdialog/text"))
        # Only a first part that is a file reaches the session, its name as
        # the browser sent it; a quoted boundary is none of ours.
        def part(field, filename, content):
            names = 'name="%s"' % field + ('; filename="%s"' % filename if filename else "")
            return ("--%s\r\nContent-Disposition: form-data; %s\r\n\r\n" % (UPLOAD_BOUNDARY, names)).encode() + \
                content + b"\r\n"
        end = ("--%s--\r\n" % UPLOAD_BOUNDARY).encode()
        forms = [("file, then a text field", ctype, part("file", "a=b.xml", content) + part("note", None, b"hi") + end,
                  "Upload received\nFile 'a=b.xml' (10 bytes, field file, type ) taken"),
                 ("a file name with a semicolon", ctype, part("file", "a;b=c.xml", content) + end,
                  "Upload received\nFile 'a;b=c.xml' (10 bytes, field file, type ) taken"),
                 ("a text field, then the file", ctype,
                  part("note", None, b"hi") + part("file", "a=b.xml", content) + end, None),
                 ("a quoted boundary", 'multipart/form-data; boundary="%s"' % UPLOAD_BOUNDARY, body,
                  "Upload received\nError: Invalid boundary '")]
        for name, content_type, payload, shown in forms:
            with self.subTest(form=name):
                reply = self.server.request("POST", "/upload", headers=[("vqSessionId", token),
                                                                         ("Content-Type", content_type)],
                                            body=payload)
                self.assertEqual(reply.status, 202)
                text = self.local(token, "/local/msgdialog/text")
                if shown is None:
                    self.assertEqual(text, "Upload received\n")
                else:
                    self.assertTrue(text.startswith(shown), text)
        self.assertEqual(self.server.request("GET", "/upload?vqSessionId=" + token).status, 400)
        reply = self.server.request("POST", "/upload", headers=[("vqSessionId", token)])
        self.assertEqual(reply.status, 204)

    def test_download_and_log(self):
        token = self.server.new_session()
        reply = self.server.get("/download?id=plot&vqSessionId=" + token)
        self.assertEqual((reply.status, reply.body), (200, b"a,b\n1,2\n"))
        self.assertEqual(reply.names(), ["Content-Length", "Content-Type", "Content-Type", "Content-Type",
                                         "Content-Disposition", "Content-Transfer-Encoding", "Cache-Control",
                                         "Pragma", "Expires", "X-Content-Type-Options"])
        self.assertEqual(reply.header("Content-Disposition"), "attachment;filename=data.csv")
        reply = self.server.get("/netlink?id=plot&vqSessionId=" + token)
        self.assertEqual(reply.names(), ["Content-Length", "Content-Type", "Cache-Control", "X-Content-Type-Options"])
        for target in ("/download?id=x&action&vqSessionId=" + token,
                       "/download?action=missing&id=x&vqSessionId=" + token):
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual((reply.status, reply.headers), (404, [("X-Content-Type-Options", "nosniff")]))
                self.assertTrue(reply.body)
        reply = self.server.get("/log?vqSessionId=" + token)
        self.assertEqual(reply.status, 200)
        body = reply.body.decode()
        self.assertIn('<pre id="lineNumbersCont"><div class="line-num">1</div><div class="line-num">2</div></pre>',
                      body)
        self.assertIn('<div class="line-code">&lt;b&gt;&amp;amp&lt;/b&gt;</div>', body)
        # Its scripts are ones the web server ships (lib/ is copied in from
        # the system's packages when the resources are built).
        scripts = re.findall(r'<script[^>]* src="([^"]+)"', body)
        self.assertIn("js/vqscriptlog.js", scripts)
        for script in scripts:
            if not script.startswith("lib/"):
                self.assertTrue(os.path.isfile(os.path.join(RESOURCES, script)), script)
        self.assertEqual(reply.header("Content-Type"), "application/xhtml+xml")
        # A log with no line says so; a log that is gone is not found.
        number = re.findall(r"Creating new session with id '([^']+)'", self.server.log_text())[-1]
        path = os.path.join(self.server.folder, "Log", "APIcommands_log_%s.txt" % number)
        open(path, "w").close()
        body = self.server.get("/log?vqSessionId=" + token).body.decode()
        self.assertIn('<pre id="lineNumbersCont"><div class="line-num">0</div></pre>', body)
        self.assertIn('<pre id="codeCont"><div class="line-code">API Commands Log is empty.</div></pre>', body)
        os.remove(path)
        self.assertEqual(self.server.get("/log?vqSessionId=" + token).status, 404)


class SessionLimits(WebServerTestCase):
    # Sessions 1 and 2 fail while their page is built; idle sessions time out
    # after 3 s.
    extra_env = {"VQ_TEST_FAIL_SESSIONS": "1,2", "VQ_TEST_SESSION_TIMEOUT_S": "3"}

    @classmethod
    def prepare_folder(cls, folder):
        with open(folder + "/index.html", "w") as f:
            f.write("x")

    def known(self, token):
        """Whether the registry still holds the session (a status message
        does not count as a use)."""
        return self.server.get("/message?vqSessionId=" + token).status == 200

    def test_failed_creation_is_cleaned_and_the_cap_holds(self):
        first = self.server.new_session()
        for _ in range(2):
            reply = self.server.get("/")
            self.assertEqual(reply.status, 500)
            self.assertIn(b"Fixture session", reply.body)
        tokens = [first]
        # The two failed sessions take no place: 15 more fit (one client,
        # every loopback address, holds half the places at most).
        while len(tokens) < 16:
            tokens.append(self.server.new_session(source="127.0.0.%d" % (1 + len(tokens) % 3)))
            # Every session stays in use while the others are made.
            for token in tokens:
                self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)])
        self.assertEqual(self.server.get("/").status, 503)
        for token in tokens:
            self.assertEqual(self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).status, 200)
        # Idle sessions are stopped by the sweep of a later request, deleted
        # by the one after their thread has ended; then there is room again.
        self.assertTrue(wait_until(lambda: self.server.get("/index.html").status == 200 and
                                   not any(self.known(t) for t in tokens), timeout=60))
        self.assertEqual(self.server.get("/").status, 200)
        self.assertIn("Stopping HTTP session with id", self.server.log_text())


class TimeOutOption(WebServerTestCase):
    # Only the command line sets the time-out here.
    extra_args = ("--session-timeout", "2", "--max-sessions", "4")

    @classmethod
    def prepare_folder(cls, folder):
        with open(folder + "/index.html", "w") as f:
            f.write("x")

    def known(self, token):
        return self.server.get("/message?vqSessionId=" + token).status == 200

    def poll(self, token):
        return self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).status

    def test_the_time_out_given_ends_idle_sessions_and_the_refusal_names_it(self):
        # One client holds two of the four places.
        idle = self.server.new_session(source="127.0.0.2")
        busy = self.server.new_session(source="127.0.0.3")
        refused = self.server.get("/", source="127.0.0.4")
        self.assertEqual(refused.status, 503)
        self.assertIn(b"ends after 2 s", refused.body)
        self.assertEqual(refused.header("Retry-After"), "2")
        # The page that polls keeps its session; the one left alone loses
        # its own well before the default's 180 s.
        self.assertTrue(wait_until(lambda: self.poll(busy) == 200 and not self.known(idle), timeout=60, interval=0.2),
                        self.server.log_text()[-3000:])
        self.assertEqual(self.poll(busy), 200)
        self.assertEqual(self.poll(idle), 400)
        self.assertEqual(self.server.get("/", source="127.0.0.4").status, 200)


if __name__ == "__main__":
    main()
