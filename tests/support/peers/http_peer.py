"""An HTTP/1.0 server on 127.0.0.1 for the URL handler tests.

Prints the port it listens on, then serves until its standard input ends.
GET answers the stored text of the path (or "text of PATH"), PUT stores the
body for later GETs, POST answers what it was sent.
"""
import http.server
import sys
import threading

stored = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, text):
        body = text.encode("latin-1")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("latin-1")

    def do_GET(self):
        self.answer(200, stored.get(self.path, "text of " + self.path))

    def do_PUT(self):
        stored[self.path] = self.body()
        self.answer(201, "stored %d bytes at %s" % (len(stored[self.path]), self.path))

    def do_POST(self):
        self.answer(200, "posted [" + self.body() + "] to " + self.path)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
