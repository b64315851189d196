"""Stands in for the GUI program's instance channel in the browser tests."""
import json
import os
import socket
import threading


class InstanceSocket:
    """Stands in for the GUI program: keeps each connection's lines and answers a ping line with
    the program's version on the same connection, as the program does."""

    def __init__(self, path, version):
        self.path = path
        self.answer = (json.dumps({"version": version}) + "\n").encode()
        self.lines = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(4)
        self.server.settimeout(0.1)
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                connection, _ = self.server.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(5)
                data = b""
                while chunk := connection.recv(65536):
                    data += chunk
                    if data.endswith(b"\n") and json.loads(data) == {"cmd": "ping"}:
                        connection.sendall(self.answer)
                        break
                else:
                    self.lines.append(data)

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.server.close()
        os.unlink(self.path)
