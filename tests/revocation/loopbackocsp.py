# An OCSP responder on 127.0.0.1 only: python3 loopbackocsp.py PORT ARGS...
# Each POSTed request goes to `openssl ocsp ARGS -reqin … -respout …`
# (openssl's own responder, which cannot be bound to one address), and its
# answer goes back. With ARGS "--canned FILE" every request gets FILE; with
# "--unsized BYTES" every GET gets BYTES zero bytes and no Content-Length (a
# server that does not say how much it sends).
import http.server
import os
import subprocess
import sys
import tempfile

PORT = int(sys.argv[1])
ARGS = sys.argv[2:]


class Responder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
        block = bytes(1 << 20)
        left = int(ARGS[1])
        try:
            while left > 0:
                self.wfile.write(block[:min(left, len(block))])
                left -= len(block)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading, as it should

    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if ARGS[0] == "--canned":
            with open(ARGS[1], "rb") as source:
                body = source.read()
        else:
            with tempfile.TemporaryDirectory() as work:
                asked = os.path.join(work, "request.der")
                answer = os.path.join(work, "response.der")
                with open(asked, "wb") as sink:
                    sink.write(request)
                subprocess.run(["openssl", "ocsp"] + ARGS + ["-reqin", asked, "-respout", answer],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
                with open(answer, "rb") as source:
                    body = source.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/ocsp-response")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


http.server.HTTPServer(("127.0.0.1", PORT), Responder).serve_forever()
