"""A lab's web server that names its data servers (--allow-server): a page
reaches a listed data server, and one that is not listed is refused with the
message that says why, before any connection is made. Every server is on
loopback, where without the list any port would be allowed."""

import os
import shutil
import socket
import subprocess

from web_common import LivePage, LiveStackTestCase, WebServerProcess, own_log_env, program, wait_until, \
    write_live_resources

import vqserver  # noqa: E402
from vqtestrun import main  # noqa: E402

INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>lab</title></head><body>'
         '<div id="session" data-token="$sessionId$"></div>'
         '<input id="message" type="text" data-vqpath="/local/seshdialog/message"/></body></html>')
CONFIG = '<config><themes/></config>'
CLIENT = "Client revision "


class AllowedServers(LivePage, LiveStackTestCase):

    @classmethod
    def start(cls, stack, folder):
        html = os.path.join(folder, "html")
        write_live_resources(html, INDEX, CONFIG)
        cls.env, log_dir = own_log_env({"HOME": folder})
        stack.callback(shutil.rmtree, log_dir, True)
        env = dict(cls.env, VQ_NO_REALTIME="1")
        cls.configured = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        cls.listed = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        cls.listed_any_port = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        cls.other = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        # With a list, the configured data server is its address and port
        # alone: the others on 127.0.0.1 are reached only when listed.
        cls.web = stack.enter_context(WebServerProcess(
            program(), ["--server-ip", "127.0.0.1", "--server-port", str(cls.configured.port),
                        "--allow-server", "127.0.0.1:%d" % cls.listed.port, "--allow-server", "localhost"],
            folder=html, env=cls.env))

    def connect(self, host, port, web=None):
        # A page of `web`, another web server of this case's, when given.
        saved = self.web
        self.web = web or saved
        try:
            _, token = self.new_page()
            self.poll(token)
            # The address first, as the dialog's fields send it, then the button.
            self.poll(token, "?action=set&path=/local/dataserver/ipaddress&format=string&data=%s;"
                             "?action=set&path=/local/dataserver/port&format=int&data=%d" % (host, port))
            self.poll(token)
            # A listener that never greets holds the connect for the
            # handshake's whole time-out: a loaded machine adds to it.
            self.replies = [self.poll(token, "?action=set&path=/local/dataserver/connect&format=int&data=1",
                                      timeout=30.0)]
        finally:
            self.web = saved
        return token

    def shows(self, token, text):
        """Whether the page's replies so far, and one more, carry the text."""
        self.replies.append(self.poll(token))
        return any(text in reply for reply in self.replies)

    def test_a_listed_data_server_is_reached_and_another_refused(self):
        reached = self.connect("127.0.0.1", self.listed.port)
        self.assertTrue(wait_until(lambda: self.poll(reached) is not None and CLIENT in self.listed.log_text(),
                                   timeout=30), self.web.log_text()[-3000:])
        # A host listed without a port takes any port.
        by_name = self.connect("localhost", self.listed_any_port.port)
        self.assertTrue(wait_until(lambda: self.poll(by_name) is not None
                                   and CLIENT in self.listed_any_port.log_text(), timeout=30),
                        self.web.log_text()[-3000:])

        refused = "The data server at '127.0.0.1:%d' is refused: a page may connect only to the configured " \
                  "data server (--server-ip) or a listed one (--allow-server) unless the web server runs with " \
                  "--allow-any-server 1." % self.other.port
        token = self.connect("127.0.0.1", self.other.port)
        # The page's message dialog shows it (quotes escaped in the reply).
        shown = refused.split("' ", 1)[1]
        self.assertTrue(wait_until(lambda: self.shows(token, shown), timeout=30), self.web.log_text()[-3000:])
        self.assertIn(refused, self.web.log_text())
        self.assertNotIn(CLIENT, self.other.log_text())

    def test_an_ipv6_entry_in_brackets_is_matched(self):
        """A listed IPv6 data server is connected to, an unlisted one refused
        before any connection: two listeners on ::1 stand in for them."""
        listeners = []
        for _ in range(2):
            try:
                listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                listener.bind(("::1", 0))
            except OSError as e:
                self.skipTest("no IPv6 loopback: %s" % e)
            listener.listen(4)
            listener.settimeout(30)
            self.addCleanup(listener.close)
            listeners.append(listener)
        listed, unlisted = (listener.getsockname()[1] for listener in listeners)
        web = WebServerProcess(program(), ["--allow-server", "[::1]:%d" % listed], folder=self.web.folder,
                               env=self.env)
        self.addCleanup(web.close)
        web.start()
        for host, port in (("::1", listed), ("[::1]", listed)):
            with self.subTest(host=host):
                self.connect(host, port, web)
                connection, _ = listeners[0].accept()
                connection.close()
        self.connect("::1", unlisted, web)
        self.assertTrue(wait_until(lambda: "is refused" in web.log_text(), timeout=30), web.log_text()[-3000:])
        listeners[1].settimeout(0.5)
        self.assertRaises(socket.timeout, listeners[1].accept)

    def test_a_malformed_entry_stops_the_start(self):
        for entry in ("127.0.0.1:", "127.0.0.1:70000", ":8004", "host:port", "::1", "[::1", "[zz::1]:8004",
                      "[::1]:", "[::1]8004"):
            with self.subTest(entry=entry):
                s = WebServerProcess(program(), ["--allow-server", entry], env=self.env, port=0)
                self.addCleanup(s.close)
                result = subprocess.run(s.command(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=60, env=self.env)
                self.assertEqual(result.returncode, 1)
                self.assertIn("--allow-server '%s' is not HOST, HOST:PORT, [IPV6] or [IPV6]:PORT." % entry, result.stdout + result.stderr)


if __name__ == "__main__":
    main()
