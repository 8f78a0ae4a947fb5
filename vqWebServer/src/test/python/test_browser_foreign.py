"""A page of another site in Chromium: served on a second loopback address,
it tries to take every session place with no-cors fetches, to set the
oscillator frequency with a session key it learnt (an image, a no-cors fetch,
a form sent into a frame) and to frame our page. Each attempt fails: no
session is made for it, the device keeps its frequency as the data server
reads it back, the frame stays empty, and the user's own page still opens."""

import functools
import http.server
import os
import shutil
import socket
import tempfile
import threading
import unittest

from browser_common import FREQ_PATH, BrowserServers, created_numbers, device_frequency
from web_common import main

FOREIGN_HOST = "127.0.0.7"

ATTACK = """<!DOCTYPE html><html><head><title>another site</title></head><body>
<iframe name="sink"></iframe><iframe name="framed" src="%(base)s/index.html"></iframe>
<script>
window.attempts = {};
const base = "%(base)s", token = "%(token)s";
const command = (value) => base + "/?action=set&path=%(path)s&format=double&data=" + value + "&vqSessionId=" + token;
async function attack() {
  const fetches = [];
  for (let i = 0; i < 40; ++i) fetches.push(fetch(base + "/", { mode: "no-cors" }).then(() => 1, () => 0));
  window.attempts.sessionFetches = (await Promise.all(fetches)).length;
  await new Promise((done) => { const image = new Image(); image.onload = image.onerror = done;
                                image.src = command(%(image)r); });
  await fetch(command(%(fetch)r), { mode: "no-cors" }).catch(() => 0);
  const form = document.createElement("form");
  form.method = "GET"; form.action = base + "/"; form.target = "sink";
  const fields = { action: "set", path: "%(path)s", format: "double", data: "%(form)r", vqSessionId: token };
  for (const name in fields) {
    const input = document.createElement("input");
    input.type = "hidden"; input.name = name; input.value = fields[name];
    form.appendChild(input);
  }
  document.body.appendChild(form);
  const sent = new Promise((done) => { document.getElementsByName("sink")[0].onload = done; });
  form.submit();
  await sent;
  window.attempts.form = true;
  window.attackDone = true;
}
attack();
</script></body></html>"""


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class ForeignPage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], web_env={"VQ_TEST_PAGE": "index.html"})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        cls.site = tempfile.mkdtemp(prefix="vqweb-foreign-")
        cls.addClassCleanup(shutil.rmtree, cls.site, True)
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=cls.site)
        cls.foreign = http.server.ThreadingHTTPServer((FOREIGN_HOST, free_port(FOREIGN_HOST)), handler)
        thread = threading.Thread(target=cls.foreign.serve_forever, daemon=True)
        thread.start()
        cls.addClassCleanup(cls.foreign.server_close)
        cls.addClassCleanup(cls.foreign.shutdown)

    def test_the_foreign_page_gets_nothing(self):
        web = self.kit.web
        before = device_frequency(self.kit.server)
        text = web.get("/").body.decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        token = text[start:text.index('"', start)]
        values = {"image": before + 11.0, "fetch": before + 22.0, "form": before + 33.0}
        with open(os.path.join(self.site, "attack.html"), "w") as out:
            out.write(ATTACK % dict(values, base=self.kit.base(), token=token, path=FREQ_PATH))
        made = len(created_numbers(web))
        shown = self.kit.drive(self, "check_foreign.js", self.kit.base(),
                               "http://%s:%d/attack.html" % (FOREIGN_HOST, self.foreign.server_port),
                               self.kit.evidence)
        self.assertEqual(shown["attempts"].get("sessionFetches"), 40)
        self.assertTrue(shown["attempts"].get("form"))
        # The user's own page opened a session, the foreign page none.
        self.assertEqual(shown["ownStatus"], 200)
        self.assertEqual(len(created_numbers(web)), made + 1, web.log_text()[-3000:])
        log = web.log_text()
        self.assertGreaterEqual(log.count("Refused a new session for a page of another site."), 40)
        self.assertGreaterEqual(log.count("Refused a command from a page of another site."), 3)
        # Our page is not shown inside the other site's frame.
        self.assertIs(shown["framedOurs"], False, shown)
        # The device kept its frequency.
        self.assertEqual(device_frequency(self.kit.server), before)
        self.assertTrue(web.alive())


if __name__ == "__main__":
    main()
