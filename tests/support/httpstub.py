#!/usr/bin/env python3
"""A small HTTP(S) server for the tests, on 127.0.0.1 only.

    httpstub.py certs DIR
        makes a test CA (ca.pem), a certificate for 127.0.0.1 signed by it (server.pem/key),
        one naming another host only (wronghost.pem/key) and one signed by a second CA that
        nobody trusts (unknownca.pem/key).
    httpstub.py serve DIR [--tls CERTNAME] [--tls10]
        serves the answers of DIR/routes.json (read again on every request), prints
        "PORT <n>" once listening, and appends one JSON line per request to DIR/requests.log
        (and one per refused handshake to DIR/tls.log).

routes.json maps a path to an answer:
    {"status": 200, "body": "text", "file": "path", "delay": 0.0, "redirect": "/other",
     "length": true, "headers": {"Name": "value"}, "chunk": 65536, "pause": 0.0}
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

LOCK = threading.Lock()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(cwd, name, cn):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + cn,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
            cwd=cwd)


def make_leaf(cwd, name, ca, san):
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=stub", cwd=cwd)
    with open(os.path.join(cwd, name + ".ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % san)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext", cwd=cwd)


def make_certs(cwd):
    os.makedirs(cwd, exist_ok=True)
    make_ca(cwd, "ca", "Corvastela Test CA")
    make_ca(cwd, "otherca", "Unknown Test CA")
    make_leaf(cwd, "server", "ca", "IP:127.0.0.1,DNS:localhost")
    make_leaf(cwd, "wronghost", "ca", "DNS:elsewhere.invalid")
    make_leaf(cwd, "unknownca", "otherca", "IP:127.0.0.1,DNS:localhost")


def append(path, record):
    with LOCK, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        root = self.server.root
        append(os.path.join(root, "requests.log"),
               {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
        try:
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(float(route.get("delay", 0)))
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        status = int(route.get("status", 200))
        self.send_response(status)
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        for k, v in route.get("headers", {}).items():
            self.send_header(k, v)
        if route.get("length", True):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # Sent in pieces, so that a download shows progress on the way.
        step = int(route.get("chunk", 65536))
        pause = float(route.get("pause", 0))
        for i in range(0, len(body), step):
            self.wfile.write(body[i:i + step])
            self.wfile.flush()
            if pause:
                time.sleep(pause)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    ssl_context = None
    root = "."

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a stalled client blocks nobody.
        if self.ssl_context is not None:
            try:
                request = self.ssl_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                append(os.path.join(self.root, "tls.log"), {"error": str(e)})
                return
        super().finish_request(request, client_address)


def serve(root, cert, tls10):
    server = Server(("127.0.0.1", 0), Handler)
    server.root = root
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if tls10:
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
            ctx.minimum_version = ssl.TLSVersion.TLSv1
            ctx.maximum_version = ssl.TLSVersion.TLSv1
        certs = os.path.join(root, "certs")
        ctx.load_cert_chain(os.path.join(certs, cert + ".pem"), os.path.join(certs, cert + ".key"))
        server.ssl_context = ctx
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


def main(argv):
    if argv[1] == "certs":
        make_certs(argv[2])
    elif argv[1] == "serve":
        cert = argv[argv.index("--tls") + 1] if "--tls" in argv else None
        serve(argv[2], cert, "--tls10" in argv)


if __name__ == "__main__":
    main(sys.argv)
