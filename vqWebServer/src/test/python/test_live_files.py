"""Uploads and downloads of real browser sessions: vqWebServer with its own
sessions and a data server on loopback. A settings file is stored in the
setting folder, a second upload of the same name as <stem>_1.xml; names that
would leave the folder, files that are no settings file and files over the
limit are refused with the dialog's text; an installer without a configured
updater is refused; downloads answer with the page object's file or 404."""

import contextlib
import os
import shutil
import tempfile
import unittest

from web_common import LivePage, WebServerProcess, own_log_env, program, write_live_resources

import vqserver  # noqa: E402
from vqtestrun import main  # noqa: E402

INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>files</title></head><body>'
         '<div id="session" data-token="$sessionId$"></div>'
         '<input id="msgtitle" type="text" data-vqpath="/local/msgdialog/title"/>'
         '<input id="msgtext" type="text" data-vqpath="/local/msgdialog/text"/>'
         '</body></html>')

SETTINGS = b'<?xml version="1.0"?><settings><format>4</format><ui/></settings>'
BOUNDARY = "----vqBoundary7MA4YWxk"
CORVIX_INSTALLER = "CorvixLinuxARM32-16.04.12345.tar.gz"


def form(file_name, content_type, data):
    """A form whose first part is the file."""
    head = ('--%s\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
            'Content-Type: %s\r\n\r\n' % (BOUNDARY, file_name, content_type)).encode()
    return head + data + ("\r\n--%s--\r\n" % BOUNDARY).encode()


class LiveFiles(LivePage, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        data_server = os.environ.get("VQ_DATASERVER")
        if not data_server:
            raise unittest.SkipTest("VQ_DATASERVER is needed")
        cls.stack = contextlib.ExitStack()
        try:
            cls.folder = tempfile.mkdtemp(prefix="vqweb-files-")
            cls.stack.callback(shutil.rmtree, cls.folder, True)
            cls.html = os.path.join(cls.folder, "html")
            write_live_resources(cls.html, INDEX,
                                 '<config><themes/><rule data-vqconfig="default.input.text" format="string"/></config>')
            cls.tmp = os.path.join(cls.folder, "tmp")
            os.makedirs(cls.tmp)
            cls.env, log_dir = own_log_env({"HOME": cls.folder, "TMPDIR": cls.tmp})
            cls.stack.callback(shutil.rmtree, log_dir, True)
            cls.data = cls.stack.enter_context(vqserver.ServerProcess(
                data_server, env=dict(cls.env, VQ_NO_REALTIME="1")))
            cls.web = cls.stack.enter_context(WebServerProcess(
                program(), ["--server-port", str(cls.data.port)], folder=cls.html, env=cls.env))
            cls.settings = os.path.join(cls.html, "setting")
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def new_token(self):
        _, token = self.new_page()
        self.poll(token)
        return token

    def upload(self, token, file_name, content_type, data):
        reply = self.web.request("POST", "/upload?vqSessionId=" + token,
                                 headers=[("Content-Type", "multipart/form-data; boundary=" + BOUNDARY)],
                                 body=form(file_name, content_type, data))
        self.assertEqual(reply.status, 202, reply.body[:500])
        return self.poll(token)

    def test_settings_uploads(self):
        token = self.new_token()
        # (file name, type, content, files added to the setting folder,
        #  title, a text of the dialog)
        big = b"<settings><ui>" + b" " * (4 << 20) + b"</ui></settings>"
        cases = (
            ("live.xml", "text/xml", SETTINGS, ["live.xml"], "Corvix Settings File Upload",
             "Saving uploaded settings file live.xml"),
            ("live.xml", "text/xml", SETTINGS, ["live_1.xml"], "Corvix Settings File Upload",
             "User settings file 'live.xml' already exists, saving as 'live_1.xml'"),
            ("../escape.xml", "text/xml", SETTINGS, [], "Corvix Settings File Upload",
             "The settings file name '../escape.xml' is refused: "),
            ("page.xml", "text/xml", b"<html/>", [], "Invalid Upload",
             "Uploaded file type 'text/xml' is not supported. Ignoring upload."),
            ("big.xml", "text/xml", big, [], "Corvix Settings File Upload",
             "Uploaded settings file is larger than 4194304 bytes. Ignoring upload."),
            ("notes.txt", "text/plain", b"x", [], "Invalid Upload",
             "Uploaded file type 'text/plain' is not supported. Ignoring upload."),
            (CORVIX_INSTALLER, "application/gzip", b"\x1f\x8b", [], "Corvix Software Update",
             "Corvix software update is not supported for device type . Ignoring upload."),
        )
        for file_name, content_type, data, added, title, text in cases:
            with self.subTest(file_name=file_name, title=title):
                before = set(os.listdir(self.settings)) if os.path.isdir(self.settings) else set()
                reply = self.upload(token, file_name, content_type, data)
                self.assertIn('childid="msgtitle"', reply)
                self.assertIn(">%s<" % title, reply)
                self.assertIn("Upload received\nUploaded file: %s\n" % file_name, reply)
                self.assertIn(text, reply)
                after = set(os.listdir(self.settings))
                self.assertEqual(sorted(after - before), added)
                for name in added:
                    with open(os.path.join(self.settings, name), "rb") as stored:
                        self.assertEqual(stored.read(), data)
        self.assertFalse(os.path.exists(os.path.join(self.html, "escape.xml")))
        self.assertEqual(os.listdir(self.tmp), [], "no private folder stays behind")

    def test_downloads(self):
        token = self.new_token()
        # The root has no file to give: an empty one with the default name.
        reply = self.web.get("/download?id=mainframe&action=savedata&vqSessionId=" + token)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.body, b"")
        self.assertEqual(reply.header("Content-Disposition"), "attachment;filename=measurement.txt")
        for target, text in (("/download?id=nothing&action=savedata&vqSessionId=",
                              b"Object with id 'nothing' is not found."),
                             ("/download?id=mainframe&action&vqSessionId=", None)):
            with self.subTest(target=target):
                reply = self.web.get(target + token)
                self.assertEqual(reply.status, 404)
                self.assertEqual(reply.names(), ["X-Content-Type-Options"])
                if text is not None:
                    self.assertEqual(reply.body, text)
        self.assertEqual(self.poll(token).count("<vq>"), 1, "the session goes on")


if __name__ == "__main__":
    main()
