"""An HTTP/1.0 server on 127.0.0.1 for the page engine tests.

Serves the files of the folder given as its argument, prints the port it
listens on, then serves until its standard input ends. "/agent" answers a
page holding the User-Agent it was sent; "/redirect?URL" answers 302 to URL;
"/slow" answers a page after a second; "/private" asks for Basic
credentials (realm "kv realm") and answers a page to kvuser and kvpass.
"""
import base64
import http.server
import sys
import threading
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *arguments, **keywords):
        super().__init__(*arguments, directory=sys.argv[1], **keywords)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/agent":
            body = ("<html><body>" + self.headers.get("User-Agent", "") + "</body></html>").encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif parts.path == "/slow":
            time.sleep(1)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "4")
            self.end_headers()
            self.wfile.write(b"slow")
        elif parts.path == "/private":
            expected = "Basic " + base64.b64encode(b"kvuser:kvpass").decode()
            if self.headers.get("Authorization", "") == expected:
                body = b"<html><body>private ok</body></html>"
                self.send_response(200)
            else:
                body = b"<html><body>401 private</body></html>"
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="kv realm"')
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif parts.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(parts.query))
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            super().do_GET()

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
