"""What the Python test scripts share: a poll with a bound, and an HTTP server on 127.0.0.1."""
import http.server
import threading
import time


def wait_until(what, check, limit):
    """Polls `check` until it returns something true, for at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


class LocalServer:
    """`handler` served on 127.0.0.1 (a port of the kernel's choice) by threads of this process
    until close(); usable as a context manager."""

    def __init__(self, handler):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.origin = f"http://127.0.0.1:{self.httpd.server_port}"

    def url(self, path):
        return self.origin + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
