#!/usr/bin/env python3
"""Loopback HTTP server for the engine's transfer tests.

    http_server.py --root DIR --log FILE [--lifetime SECONDS] [--tls CERT_FILE]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" on standard output
once it accepts connections. Files are served from DIR (the URL path maps to
DIR + path; the query string is ignored). Every request appends one line to
the request log FILE before its answer is sent:

    METHOD <tab> PATH <tab> QUERY <tab> RANGE <tab> STATUS <tab> BODY

RANGE is the Range header or "-", BODY the request body with backslash,
tab and line ends escaped as \\\\, \\t, \\n, \\r.

Standard input takes one JSON command a line and each is answered by "ok" (or
"error <reason>") on standard output:

    {"path": "/p", "set": {...}}   replaces the switches of one path:
        ignore_range  answer 200 with the whole file even to a Range request
        range_piece   answer a Range request with at most this many bytes (a
                      206 whose Content-Range names them and the file's size)
        cut_after     send only this many body bytes of the answer, then close
        cut_times     how many answers are cut (default 1; -1 every one)
        fail_first    answer the first k requests with fail_status and fail_body
        fail_status   (default 503)   fail_body (default "unavailable")
        status, body  always answer with this status and body
        delay_ms      wait this long before answering
        together      hold each answer until this many requests of the path
                      have arrived; after 5 s alone it answers 503 "alone"
        redirect      answer 302 with this Location
        chunked       send the body with Transfer-Encoding: chunked, in chunks
                      of this many bytes (with cut_after, the answer stops
                      there, mid-chunk, with no last chunk)
        trickle_ms    with chunked: wait this long after each chunk, so a
                      large body keeps its transfer running (ends early when
                      the client goes)
        no_filetime   send no Last-Modified header
        generate      GET: answer 200 with this many bytes of a fixed pattern,
                      made while they are sent (no file; a Content-Length
                      unless chunked is set too)
        text          with generate: the pattern is printable letters (no
                      NUL), so a script receives the whole body as its text
        hold_after    with generate: after this many body bytes, wait for a
                      "release" command of the path (at most 10 s), then
                      close the connection without the rest
        answer        POST: answer 200 with this exact text
        name, size    POST: answer the archive-information object
                      {"name": name, "size": size}
    {"release": "/p"}              lets the held answers of the path go on
    {"sent": "/p"}                 answers "ok <n>": how many generated answers
                                   of the path were sent whole
    {"clear": true}                drops every switch and counter
    {"quit": true}                 ends the server

With --tls the server speaks HTTPS only, with a new self-signed certificate
for 127.0.0.1 written (PEM) to CERT_FILE; its key stays in memory and in a
file beside it. A client that does not trust CERT_FILE fails the handshake
and never reaches the request log.

The server ends when standard input closes, on "quit", or after --lifetime
seconds (default 120), so a test that dies never leaves it running.
"""

import argparse
import email.utils
import json
import datetime
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

RULES = {}
COUNTS = {}
RELEASED = {}
SENT = {}
LOCK = threading.Lock()
ARRIVED = threading.Condition(LOCK)
ARGS = None


def escape(data):
    text = data.decode("utf-8", "backslashreplace")
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "zelko-test-peer"
    # Buffered: an answer leaves in one send unless something waits between
    # its parts (a trickle, a hold), and those flush first. Written piece by
    # piece, a small chunked answer took ten sends, each letting go of the
    # interpreter lock and waiting to take it back from the other
    # connections' threads.
    wbufsize = -1

    def log_message(self, fmt, *args):  # keep stderr quiet
        pass

    def handle(self):
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                return  # the client refused the certificate (or went away)
        super().handle()

    def split_path(self):
        path, _, query = self.path.partition("?")
        return path, query

    def record(self, status, body=b""):
        path, query = self.split_path()
        line = "\t".join([self.command, path, query, self.headers.get("Range", "-"),
                          str(status), escape(body)])
        with LOCK:
            with open(ARGS.log, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def rule_and_count(self):
        path, _ = self.split_path()
        with LOCK:
            rule = dict(RULES.get(path, {}))
            n = COUNTS.get(path, 0)
            COUNTS[path] = n + 1
            ARRIVED.notify_all()
            if rule.get("together"):
                if not ARRIVED.wait_for(lambda: COUNTS.get(path, 0) >= rule["together"], timeout=5.0):
                    # The others never came: answer as a failure.
                    rule = {"status": 503, "body": "alone"}
        return path, rule, n

    def send(self, status, body, headers=(), cut=None, send_body=True, chunk=0, trickle=0):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if chunk > 0:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if send_body and chunk > 0:
            self.send_chunked(body, chunk, cut, trickle)
        elif send_body:
            self.wfile.write(body if cut is None else body[:cut])
        self.wfile.flush()

    def send_chunked(self, body, chunk, cut, trickle=0):
        sent = 0
        for at in range(0, len(body), chunk):
            piece = body[at:at + chunk]
            self.wfile.write(b"%x\r\n" % len(piece))
            if cut is not None and sent + len(piece) > cut:
                self.wfile.write(piece[:cut - sent])
                return
            self.wfile.write(piece + b"\r\n")
            sent += len(piece)
            if trickle:
                # Each chunk leaves before the wait.
                self.wfile.flush()
                time.sleep(trickle / 1000.0)
        if cut is None:
            self.wfile.write(b"0\r\n\r\n")
        self.close_connection = True

    def common(self, rule, n, request_body):
        """Applies the switches shared by every method; True when answered."""
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if "redirect" in rule:
            self.record(302, request_body)
            self.send(302, b"", [("Location", rule["redirect"])], send_body=self.command != "HEAD")
            return True
        if n < rule.get("fail_first", 0):
            status = rule.get("fail_status", 503)
            body = rule.get("fail_body", "unavailable").encode()
            self.record(status, request_body)
            self.send(status, body, send_body=self.command != "HEAD")
            return True
        if "status" in rule:
            body = rule.get("body", "").encode()
            self.record(rule["status"], request_body)
            self.send(rule["status"], body, send_body=self.command != "HEAD")
            return True
        return False

    def released(self, path):
        with LOCK:
            return RELEASED.setdefault(path, threading.Event())

    def serve_generated(self, path, rule, head):
        """Sends rule["generate"] bytes of a pattern without holding them."""
        total = rule["generate"]
        chunked = rule.get("chunked", 0) > 0
        hold = rule.get("hold_after")
        self.record(200)
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(total))
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        piece = bytes(range(256)) * 256
        if rule.get("text"):
            piece = bytes(65 + i % 26 for i in range(256)) * 256
        sent = 0
        try:
            while sent < total:
                if hold is not None and sent >= hold:
                    self.wfile.flush()  # the client has the bytes before the hold
                    self.released(path).wait(10.0)
                    self.close_connection = True
                    return  # closed short of the announced length
                n = min(len(piece), total - sent)
                if hold is not None:
                    n = min(n, hold - sent)
                if chunked:
                    self.wfile.write(b"%x\r\n" % n + piece[:n] + b"\r\n")
                else:
                    self.wfile.write(piece[:n])
                sent += n
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            with LOCK:
                SENT[path] = SENT.get(path, 0) + 1
        except OSError:
            pass  # the client went away
        self.close_connection = True

    def serve_file(self, head):
        path, rule, n = self.rule_and_count()
        if self.common(rule, n, b""):
            return
        if "generate" in rule:
            self.serve_generated(path, rule, head)
            return
        local = os.path.normpath(os.path.join(ARGS.root, path.lstrip("/")))
        if not local.startswith(os.path.abspath(ARGS.root)) or not os.path.isfile(local):
            self.record(404)
            self.send(404, b"not found", send_body=not head)
            return
        with open(local, "rb") as f:
            data = f.read()
        headers = []
        if not rule.get("no_filetime"):
            headers.append(("Last-Modified",
                            email.utils.formatdate(os.path.getmtime(local), usegmt=True)))
        status = 200
        body = data
        rng = self.headers.get("Range")
        if rng and not rule.get("ignore_range") and rng.startswith("bytes="):
            first, _, last = rng[6:].partition("-")
            try:
                start = int(first)
                end = int(last) if last else len(data) - 1
            except ValueError:
                start, end = 0, len(data) - 1
            if start >= len(data):
                self.record(416)
                self.send(416, b"", [("Content-Range", "bytes */%d" % len(data))], send_body=not head)
                return
            end = min(end, len(data) - 1)
            if rule.get("range_piece"):
                end = min(end, start + rule["range_piece"] - 1)
            status = 206
            body = data[start:end + 1]
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))))
        cut = None
        if "cut_after" in rule:
            times = rule.get("cut_times", 1)
            if times < 0 or n - rule.get("fail_first", 0) < times:
                cut = rule["cut_after"]
        self.record(status)
        self.send(status, body, headers, cut=cut, send_body=not head, chunk=rule.get("chunked", 0),
                  trickle=rule.get("trickle_ms", 0))

    def do_GET(self):
        self.serve_file(head=False)

    def do_HEAD(self):
        self.serve_file(head=True)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        request_body = self.rfile.read(length) if length > 0 else b""
        path, rule, n = self.rule_and_count()
        if self.common(rule, n, request_body):
            return
        if "answer" in rule:
            body = rule["answer"].encode()
        elif "name" in rule:
            body = json.dumps({"name": rule["name"], "size": rule.get("size", 0)}).encode()
        else:
            self.record(404, request_body)
            self.send(404, b"not found")
            return
        self.record(200, request_body)
        self.send(200, body, [("Content-Type", "application/json")])


class Server(HTTPServer):
    """Serves every connection on a thread of its own, as many at once as
    come (answers may be held: "together", "delay_ms", "hold_after"), and
    keeps its threads: each takes its next connection from the listening
    socket itself, and a new one starts only when the last idle thread takes
    a connection. A new thread for every connection, handed it by an
    accepting thread, cost the server two to three times the CPU of the
    answers themselves; on a busy machine a test's thousand downloads then
    waited for the server's turn on a core, since only one of its threads
    runs Python at a time."""

    # Connections that come while a new thread starts wait in the listening
    # socket's queue; past its length their SYNs would be dropped, and sent
    # again only a second or more later.
    request_queue_size = 128

    def __init__(self, address, handler):
        super().__init__(address, handler)
        self._idle_lock = threading.Lock()
        self._idle = 0
        self._stopped = threading.Event()

    def serve_forever(self, poll_interval=None):
        self._add_thread()
        self._stopped.wait()

    def shutdown(self):
        self._stopped.set()

    def server_close(self):
        # Wakes the threads waiting in accept.
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        super().server_close()

    def _add_thread(self):
        with self._idle_lock:
            self._idle += 1
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self._stopped.is_set():
            try:
                request, client_address = self.get_request()
            except OSError:
                if self._stopped.is_set():
                    return  # the listening socket is closing
                # A connection that failed before it was taken (or no file
                # descriptor to spare for a moment): this thread waits on.
                time.sleep(0.01)
                continue
            with self._idle_lock:
                self._idle -= 1
                last = self._idle == 0
            if last:
                self._add_thread()
            try:
                self.finish_request(request, client_address)
            except Exception:
                self.handle_error(request, client_address)
            finally:
                self.shutdown_request(request)
            with self._idle_lock:
                self._idle += 1


def commands(server):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            cmd = json.loads(line)
            if cmd.get("quit"):
                print("ok", flush=True)
                break
            if "sent" in cmd:
                with LOCK:
                    print("ok %d" % SENT.get(cmd["sent"], 0), flush=True)
                continue
            with LOCK:
                if "release" in cmd:
                    RELEASED.setdefault(cmd["release"], threading.Event()).set()
                if cmd.get("clear"):
                    RULES.clear()
                    COUNTS.clear()
                    SENT.clear()
                    for event in RELEASED.values():
                        event.set()
                    RELEASED.clear()
                if "path" in cmd:
                    RULES[cmd["path"]] = cmd.get("set", {})
                    COUNTS.pop(cmd["path"], None)
                    held = RELEASED.pop(cmd["path"], None)
                    if held:
                        held.set()
            print("ok", flush=True)
        except Exception as e:  # report and go on: the test sees the reason
            print("error %s" % e, flush=True)
    server.shutdown()


def make_certificate(cert_file):
    """A self-signed certificate for 127.0.0.1; returns the key file's path."""
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    with open(cert_file, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    key_file = cert_file + ".key"
    with open(key_file, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return key_file


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--tls")
    ARGS = parser.parse_args()
    ARGS.root = os.path.abspath(ARGS.root)
    open(ARGS.log, "w").close()
    server = Server(("127.0.0.1", 0), Handler)
    if ARGS.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.tls, make_certificate(ARGS.tls))
        # The handshake runs in the request's own thread, so a client that
        # refuses the certificate holds nobody else up.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=commands, args=(server,), daemon=True).start()
    timer = threading.Timer(ARGS.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
