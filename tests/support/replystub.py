#!/usr/bin/env python3
"""A loopback stand-in for the data server that answers every read with one hostile reply.

    replystub.py MODE [ARGS...]
        prints "PORT <n>" once listening on 127.0.0.1; /check is accepted, /read answered by MODE:
    bomb-row      200, deflated: one row whose single text grows to 1 GiB
    bomb-error    500, deflated: 1 GiB of error text
    spaces-rows   200, deflated: the rows list opened, then 1 GiB of blanks
    spaces-frame  200, deflated: 1 GiB of blanks before the first member
    many-rows     200, deflated: 8 MiB of small whole rows, then the end
    bomb-check    the login check itself answers 200 with a deflated text of 1 GiB
    repeat TYPE COLUMNS CELL ROWS
                  200, deflated: a whole reply of COLUMNS columns of TYPE and ROWS rows, every
                  cell the JSON text CELL
    raw FILE      the bytes of FILE as they are (status line, headers and body; read again at
                  every request), then the connection is closed
The bodies are made while they are sent, so a client that stops reading stops the work.
"""
import http.server
import sys
import zlib

GIB = 1024 * 1024 * 1024
HEAD = b'{"ok":true,"result":{"columns":[{"name":"A","type":"string","size":0}],"rows":['


# Each 1 GiB mode: what comes before, the byte repeated, what comes after.
FILLED = {
    "bomb-row": (HEAD + b'["', b"a", b'"]],"complete":true}'),
    "bomb-error": (b'{"ok":false,"error":"', b"e", b'"}'),
    "spaces-rows": (HEAD, b" ", b'],"complete":true}}'),
    "spaces-frame": (b"{", b" ", HEAD[1:] + b'],"complete":true}}'),
    "bomb-check": (b'{"ok":true,"server":"', b"s", b'"}'),
}


def repeated(kind, columns, cell, rows):
    names = ",".join('{"name":"C%d","type":"%s","size":0}' % (i + 1, kind) for i in range(columns))
    yield ('{"ok":true,"result":{"columns":[%s],"rows":[' % names).encode()
    row = ("[" + ",".join([cell] * columns) + "]").encode()
    per_block = max(1, (1024 * 1024) // (len(row) + 1))
    left = rows
    while left > 0:
        n = min(left, per_block)
        yield (b"," if left < rows else b"") + b",".join([row] * n)
        left -= n
    yield b']},"complete":true}'


def pieces(mode, args):
    if mode == "many-rows":
        yield HEAD
        row = b'["' + b"x" * 90 + b'"]'
        count = 8 * 1024 * 1024 // (len(row) + 1)
        yield b",".join([row] * count)
        yield b']},"complete":true}'
        return
    if mode == "repeat":
        yield from repeated(args[0], int(args[1]), args[2], int(args[3]))
        return
    before, fill, after = FILLED[mode]
    block = 1024 * 1024
    yield before
    for _ in range(GIB // block):
        yield fill * block
    yield after


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    mode = ""
    args = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/check" and self.mode != "bomb-check":
            body = b'{"ok":true,"server":"corvastela-server"}'
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.close_connection = True
        if self.mode == "raw":
            with open(self.args[0], "rb") as f:
                self.wfile.write(f.read())
            return
        self.send_response(500 if self.mode == "bomb-error" else 200)  # /read, or the hostile /check
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Encoding", "deflate")
        self.send_header("Connection", "close")
        self.end_headers()
        packer = zlib.compressobj(1 if self.mode == "repeat" else 9)
        try:
            for piece in pieces(self.mode, self.args):
                packed = packer.compress(piece)
                if packed:
                    self.wfile.write(packed)
            self.wfile.write(packer.flush())
        except (BrokenPipeError, ConnectionResetError):
            pass


def main(mode, args):
    Handler.mode = mode
    Handler.args = args
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
