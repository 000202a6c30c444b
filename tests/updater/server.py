#!/usr/bin/env python3
"""Local release server for the updater tests.

Serves ROOT over HTTPS on 127.0.0.1 (and plain HTTP on a second port), prints
"<https_port> <http_port>" once listening, and exits on its own after LIFETIME
seconds so a crashed test never leaves it behind.

  /redirect-http/<path>  -> 302 to http://127.0.0.1:<http_port>/<path>
  /status/<code>         -> answers that status with an empty body
"""
import http.server
import os
import ssl
import sys
import threading

root, cert, key, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
ports = {}


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/redirect-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (ports["http"], self.path[len("/redirect-http/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/status/"):
            self.send_response(int(self.path[len("/status/"):].split("/")[0]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


https = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
https.socket = context.wrap_socket(https.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ports["https"] = https.server_address[1]
ports["http"] = plain.server_address[1]
for server in (https, plain):
    threading.Thread(target=server.serve_forever, daemon=True).start()
print(ports["https"], ports["http"], flush=True)
threading.Timer(lifetime, lambda: os._exit(0)).start()
threading.Event().wait()
