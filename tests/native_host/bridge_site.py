"""The page both browser tests visit: it sets a cookie and links to a file the browser either
hands over or saves itself."""
import http.server
import json

from script_support import wait_until

HOST_NAME = "com.belmaro.orvexdm"
FILE_NAME = "report-2024.bin"
FILE_BODY = bytes(range(256)) * 256  # 64 KiB
COOKIE = "orvex_session=s3cr3t-42"


class Site(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/":
            body = (f'<!DOCTYPE html><title>files</title>'
                    f'<a id="file" href="/files/report.bin" download="{FILE_NAME}">report</a>'
                    ).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Set-Cookie", COOKIE + "; Path=/")
        elif self.path == "/files/report.bin":
            body = FILE_BODY
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
        else:
            body = b""
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_handed_over(test, lines, origin, agent):
    """Waits for the extension's line to the program and checks that it carries what the program
    needs to fetch the file: the link, the name, the Referer, the cookie and the browser's
    User-Agent (which holds `agent`)."""
    data = wait_until("the instance line", lambda: lines, 30)[0]
    test.assertTrue(data.endswith(b"\n"))
    message = json.loads(data)
    test.assertEqual(message["cmd"], "add")
    test.assertEqual(message["url"], origin + "/files/report.bin")
    test.assertEqual(message["filename"], FILE_NAME)
    test.assertEqual(message["headers"]["Referer"], origin + "/")
    test.assertEqual(message["headers"]["Cookie"], COOKIE)
    test.assertIn(agent, message["headers"]["User-Agent"])
