#!/usr/bin/env python3
"""Loopback game-server peer for the engine's network tests.

    game_server.py --protocol kxg|rpc|client --scenario NAME --keys DIR
                   --log FILE [--compress] [--mask N] [--lifetime SECONDS]

Makes two 1024-bit RSA key pairs (server and client) and a 2048-bit client
key (or reads them back from DIR when an earlier run left them there), and
writes the PEM texts the engine needs into DIR:

    server_pub_spki.pem    "PUBLIC KEY" of the server (kxg)
    server_pub_pkcs1.pem   "RSA PUBLIC KEY" of the server (RPC, client)
    client_priv.pem        the client's private key
    client_priv_2048.pem   a 2048-bit client key (refused by the engine)

then listens on 127.0.0.1 on a free port and prints "PORT <n>". Each accepted
connection runs the scenario; every step is appended to the log FILE as one
line ("handshake ok", "recv <hex>", "verify failed", ...). The server ends
after --lifetime seconds (default 60) or when standard input closes.

Protocols (all integers little-endian):
  kxg     server -> client: frames [u32 N][N bytes of a 12-bit LZW code
          stream], messages ended by code 257; client -> server: frames
          [u32 N+4][u32 N][N bytes].
  rpc     frames [u32 N][N bytes] both ways; with --compress each message
          starts with a flag byte (1: [u32 raw][zlib]).
  client  raw 128-byte RSA blocks, then frames [u8 flags][u32 N][payload],
          flags bit 2 RC4 (one keystream for both directions), bit 1 zlib
          ([u32 raw][zlib]), bit 0 the type.
"""

import argparse
import os
import select
import socket
import struct
import sys
import threading
import time
import zlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

LOG_LOCK = threading.Lock()
BURST = 20000  # messages of the "burst" scenarios
WRONG_ANSWERS = 200  # challenge answers of the "wrong_answers" scenario
ARGS = None
# When the server ends (set at start from --lifetime).
END = None
KEYS = {}


def log(line):
    with LOG_LOCK:
        with open(ARGS.log, "a") as f:
            f.write(line + "\n")


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# ---------------------------------------------------------------- RSA helpers

def raw_sign(key, data):
    """PKCS#1 v1.5 type-1 padding of data, then the private-key power."""
    nums = key.private_numbers()
    n = nums.public_numbers.n
    k = (n.bit_length() + 7) // 8
    em = b"\x00\x01" + b"\xff" * (k - 3 - len(data)) + b"\x00" + data
    return pow(int.from_bytes(em, "big"), nums.d, n).to_bytes(k, "big")


def raw_recover(pub, sig):
    nums = pub.public_numbers()
    k = (nums.n.bit_length() + 7) // 8
    em = pow(int.from_bytes(sig, "big"), nums.e, nums.n).to_bytes(k, "big")
    if em[:2] != b"\x00\x01":
        return None
    zero = em.find(b"\x00", 2)
    return em[zero + 1:] if zero > 0 else None


def encrypt(pub, data):
    return pub.encrypt(data, padding.PKCS1v15())


def decrypt(key, data):
    try:
        return key.decrypt(data, padding.PKCS1v15())
    except ValueError:
        return None


# ---------------------------------------------------------------- LZW encoder

class LzwEncoder:
    """12-bit LZW codes, LSB first, dictionary kept across messages."""

    def __init__(self):
        self.reset()
        self.bits = 0
        self.nbits = 0

    def reset(self):
        self.table = {bytes([i]): i for i in range(256)}
        self.next = 258

    def put(self, code, out):
        self.bits |= code << self.nbits
        self.nbits += 12
        while self.nbits >= 8:
            out.append(self.bits & 0xFF)
            self.bits >>= 8
            self.nbits -= 8

    def end_block(self, out):
        self.put(257, out)
        if self.nbits > 0:
            out.append(self.bits & 0xFF)
        self.bits = 0
        self.nbits = 0

    def message(self, data, clear_at=None):
        out = bytearray()
        w = b""
        for i, c in enumerate(data):
            if clear_at is not None and i == clear_at:
                if w:
                    self.put(self.table[w], out)
                self.put(256, out)
                self.reset()
                w = b""
            wc = w + bytes([c])
            if wc in self.table:
                w = wc
                continue
            self.put(self.table[w], out)
            if self.next < 4096:
                self.table[wc] = self.next
                self.next += 1
            w = bytes([c])
        if w:
            self.put(self.table[w], out)
        self.end_block(out)
        return bytes(out)


# ---------------------------------------------------------------- connection IO

class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def send(self, data):
        if ARGS.scenario == "trickle":
            for b in data:
                self.sock.sendall(bytes([b]))
                time.sleep(0.0005)
        else:
            self.sock.sendall(data)

    def read(self, n):
        # A session waits for its client until the server ends: a client
        # still busy with what it was sent (a slow build, a loaded machine)
        # is not hung up on, and the test that runs it keeps its own
        # deadline.
        while len(self.buf) < n:
            r, _, _ = select.select([self.sock], [], [], max(END - time.time(), 0))
            if not r:
                raise EOFError("timeout")
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def log_received(prefix, body):
    """The body's bytes in hex; a large one by its length only."""
    log(prefix + (body.hex() if len(body) <= 4096 else "%d bytes" % len(body)))


def zero_flood(c, seconds):
    """Only zero bytes, as fast as the client takes them, until it hangs up
    or the time is over; the time bounds a run whose client never stops."""
    log("flooding zeros")
    chunk = bytes(65536)
    end = time.time() + seconds
    while time.time() < end:
        c.sock.sendall(chunk)
    log("flood over")


# ---------------------------------------------------------------- kxg

def kxg_session(c):
    enc = LzwEncoder()

    def send_msgs(*msgs):
        stream = b"".join(enc.message(m) for m in msgs)
        c.send(u32(len(stream)) + stream)

    def recv_msg():
        (n,) = struct.unpack("<I", c.read(4))
        inner = c.read(n)
        (m,) = struct.unpack("<I", inner[:4])
        return inner[4:4 + m]

    sc = ARGS.scenario
    if sc == "zero_flood":
        zero_flood(c, 5)
        return
    if sc == "huge_frame":
        c.send(u32(0xFFFFFFF0) + b"x" * 16)
        log("sent huge frame")
        return
    if sc == "lzw_above":
        out = bytearray()
        enc.put(0x41, out)
        enc.put(1000, out)
        enc.end_block(out)
        c.send(u32(len(out)) + bytes(out))
        log("sent code above next free")
        return
    challenge = os.urandom(16)
    send_msgs(challenge)
    sig = recv_msg()
    got = raw_recover(KEYS["client_pub"], sig)
    log("signature " + ("ok" if got == challenge else "bad"))
    theirs = recv_msg()
    log("challenge %d bytes" % len(theirs))
    proof = raw_sign(KEYS["server"], theirs if sc != "wrong_proof" else bytes(8))
    session_key = 0x01020304
    key_block = encrypt(KEYS["client_pub"], u32(session_key))
    # Proof and key in one frame: the client must take both at once. Logged
    # before the frame goes out: the client may act on it (and a test read
    # this log) before this process would get to write a line after it.
    log("sending handshake")
    if sc == "key_then_bad_code":
        # Proof, key and a message that starts with CLEAR (a stream error),
        # all in one frame sent in one write.
        stream = enc.message(proof) + enc.message(key_block)
        bad = bytearray()
        enc.put(256, bad)
        enc.end_block(bad)
        c.send(u32(len(stream) + len(bad)) + stream + bytes(bad))
        log("sent key then bad code")
        c.read(1)  # the client closes; its end must not race the frame
        return
    send_msgs(proof, key_block)
    if sc in ("lzw_bomb_frame", "lzw_bomb_frames"):
        lzw_bomb(c, enc, sc == "lzw_bomb_frame")
        return
    while True:
        body = recv_msg()
        log_received("recv ", body)
        (pid,) = struct.unpack("<I", body[:4])
        if pid == 1:  # two copies in one frame
            send_msgs(body, body)
        elif pid == 2:  # one message split over two frames
            stream = enc.message(body)
            half = len(stream) // 2
            c.send(u32(half) + stream[:half])
            time.sleep(0.01)
            c.send(u32(len(stream) - half) + stream[half:])
        elif pid == 3:  # CLEAR inside the message
            stream = enc.message(body + body, clear_at=len(body))
            c.send(u32(len(stream)) + stream)
        elif pid == 4:  # empty frames, as many as a client lets pass, then the echo
            c.send(u32(0) * 64)
            send_msgs(body)
        elif pid == 9:
            log("closing")
            return
        else:
            send_msgs(body)
            log("echoed %d" % len(body))
        if sc == "zero_flood_after":
            zero_flood(c, 5)
            return
        if sc == "burst":
            # Numbered messages [u32 pid 7][u32 i], a frame each, all sent
            # at once.
            frames = []
            for i in range(BURST):
                m = enc.message(u32(7) + u32(i))
                frames.append(u32(len(m)) + m)
            c.send(b"".join(frames))
            log("burst sent")


BOMB_FRAMES = 40  # expanding frames of the "bomb" scenarios
BOMB_RAW = 4 << 20  # bytes each of them expands to (zlib)
BOMB_CODES = 1100  # codes of the longest string in each kxg bomb message


def lzw_bomb(c, enc, one_frame):
    """Codes that expand a few bytes into megabytes: a message that builds
    the dictionary up to its longest strings (each code the one it defines:
    "A", "AA", "AAA", ... 3839 bytes), then messages made of the longest
    string only. one_frame: the builder and 6000 three-byte messages of one
    string each in a single frame (about 30 MB decoded); otherwise the builder,
    BOMB_FRAMES frames of one message of BOMB_CODES strings (4 MB each), then
    a frame with the message "Z"."""
    build = bytearray()
    enc.put(0x41, build)
    enc.put(256, build)  # CLEAR: the table starts from a known state
    enc.put(0x41, build)
    for code in range(258, 4096):
        enc.put(code, build)
    enc.end_block(build)
    if one_frame:
        one = bytearray()
        enc.put(4095, one)
        enc.end_block(one)
        stream = bytes(build) + bytes(one) * 6000
        c.send(u32(len(stream)) + stream)
    else:
        c.send(u32(len(build)) + bytes(build))
        msg = bytearray()
        for _ in range(BOMB_CODES):
            enc.put(4095, msg)
        enc.end_block(msg)
        c.send(b"".join(u32(len(msg)) + bytes(msg) for _ in range(BOMB_FRAMES)))
        z = bytearray()
        enc.put(0x5A, z)
        enc.end_block(z)
        c.send(u32(len(z)) + bytes(z))
    log("bomb sent")
    c.read(1)  # until the client hangs up


def zlib_bomb():
    """[u32 raw][zlib] of BOMB_RAW zero bytes: about 4 KB that expand to
    4 MB."""
    return u32(BOMB_RAW) + zlib.compress(bytes(BOMB_RAW), 9)


# ---------------------------------------------------------------- rpc

def rpc_session(c):
    compress = ARGS.compress

    def send_msg(m, packed=False):
        if compress:
            if packed:
                z = zlib.compress(m, 9)
                payload = b"\x01" + u32(len(m)) + z
            else:
                payload = b"\x00" + m
        else:
            payload = m
        c.send(u32(len(payload)) + payload)

    def recv_msg():
        (n,) = struct.unpack("<I", c.read(4))
        payload = c.read(n)
        if not compress:
            return payload
        if payload[:1] == b"\x01":
            (raw,) = struct.unpack("<I", payload[1:5])
            m = zlib.decompress(payload[5:])
            log("recv packed %d" % raw)
            return m
        return payload[1:]

    sc = ARGS.scenario
    first = os.urandom(16)
    send_msg(first)
    sealed = recv_msg()
    log("first " + ("ok" if decrypt(KEYS["server"], sealed) == first else "bad"))
    ch = recv_msg()
    log("challenge %d bytes" % len(ch))
    if sc == "wrong_answer":
        send_msg(encrypt(KEYS["client_pub"], b"\x00\x00\x00\x00" if ch != bytes(4) else b"\x01\x00\x00\x00"))
        log("sent wrong answer")
    if sc == "wrong_answers":
        # WRONG_ANSWERS blocks at once, each one the client must decrypt.
        wrong = encrypt(KEYS["client_pub"], b"\x00\x00\x00\x00" if ch != bytes(4) else b"\x01\x00\x00\x00")
        c.send(b"".join(u32(len(wrong)) + wrong for _ in range(WRONG_ANSWERS)))
        log("sent wrong answers")
    send_msg(encrypt(KEYS["client_pub"], ch))
    send_msg(encrypt(KEYS["client_pub"], u32(0x01020304)))
    log("handshake sent")
    if sc == "bad_zlib":
        c.send(u32(10) + b"\x01" + u32(100) + b"junk!")
        log("sent bad zlib")
    if sc == "huge_raw":
        c.send(u32(9) + b"\x01" + u32(0xFFFFFFFF) + b"abcd")
        log("sent huge raw")
    if sc == "empty":
        c.send(u32(1 if compress else 0) + (b"\x00" if compress else b""))
        log("sent empty")
    if sc == "zero_flood_after":
        # Empty messages: each one a message the client must take.
        zero_flood(c, 30)
        return
    if sc == "burst":
        c.send(b"".join(u32(4) + u32(i) for i in range(BURST)))
        log("burst sent")
    if sc == "zlib_bomb":
        # BOMB_FRAMES compressed messages, then a plain "end".
        packed = b"\x01" + zlib_bomb()
        c.send(b"".join(u32(len(packed)) + packed for _ in range(BOMB_FRAMES)) +
               u32(4) + b"\x00end")
        log("bomb sent")
    while True:
        m = recv_msg()
        log_received("recv ", m)
        if m == b"bye":
            return
        send_msg(m, packed=compress and len(m) > 200)
        log("echoed %d" % len(m))


# ---------------------------------------------------------------- client connection

class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i & 3]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(data)
        for k in range(len(out)):
            i = (i + 1) & 0xFF
            j = (j + s[i]) & 0xFF
            s[i], s[j] = s[j], s[i]
            out[k] ^= s[(s[i] + s[j]) & 0xFF]
        self.i, self.j = i, j
        return bytes(out)


def client_session(c):
    sc = ARGS.scenario
    if sc == "bad_block":
        c.send(os.urandom(128))
        log("sent bad block")
        time.sleep(0.3)
        c.send(os.urandom(128))
        return
    plain = os.urandom(16)
    c.send(encrypt(KEYS["client_pub"], plain))
    back = c.read(16)
    log("plain " + ("ok" if back == plain else "bad"))
    nonce_block = c.read(128)
    nonce = decrypt(KEYS["server"], nonce_block)
    log("nonce %s" % ("ok" if nonce and len(nonce) == 4 else "bad"))
    if sc == "wrong_nonce":
        c.send(bytes((b ^ 0xFF) for b in nonce))
        log("sent wrong nonce")
        time.sleep(0.5)
        return
    key = bytes([1, 2, 3, 4])
    rc4 = Rc4(key)
    key_block = encrypt(KEYS["client_pub"], key)

    def frame(flags, payload):
        if flags & 2:
            payload = u32(len(payload)) + zlib.compress(payload)
        if flags & 4:
            payload = rc4.crypt(payload)
        return bytes([flags]) + u32(len(payload)) + payload

    if sc == "key_and_frame":
        c.send(nonce + key_block + frame(4, b"hello"))
    elif sc == "huge_frame":
        c.send(nonce + key_block + b"\x04" + u32(0xFFFFFFF0) + b"abc")
        log("sent huge frame")
        time.sleep(0.5)
        return
    elif sc == "bad_zlib":
        # Compressed, no RC4 (so the keystream is untouched): junk, then a
        # stated raw size that lies, then a good frame.
        junk = b"\x02" + u32(9) + u32(50) + b"junk!"
        good = zlib.compress(b"x" * 40)
        liar = b"\x02" + u32(4 + len(good)) + u32(41) + good
        c.send(nonce + key_block + junk + liar + frame(4, b"after"))
    elif sc == "close_mid_frame":
        c.send(nonce + key_block + b"\x04" + u32(100) + b"only part")
        log("closing mid frame")
        return
    elif sc == "zlib_bomb":
        # Compressed frames without RC4 (the keystream stays untouched), then
        # a plain frame "end".
        packed = zlib_bomb()
        c.send(nonce + key_block + b"".join(b"\x02" + u32(len(packed)) + packed
                                            for _ in range(BOMB_FRAMES)) + b"\x00" + u32(3) + b"end")
        log("bomb sent")
    elif sc == "burst":
        # Plain numbered frames of type 0, all sent at once with the key.
        c.send(nonce + key_block + b"".join(b"\x00" + u32(4) + u32(i) for i in range(BURST)))
        log("burst sent")
    else:
        c.send(nonce + key_block)
    log("handshake sent")
    count = 0
    while True:
        head = c.read(5)
        flags = head[0]
        (n,) = struct.unpack("<I", head[1:])
        payload = c.read(n)
        if flags & 4:
            payload = rc4.crypt(payload)
        count += 1
        if sc != "bench":
            log("recv %d %s" % (flags & 1, payload[:64].hex()))
        if payload == b"bye":
            log("frames %d" % count)
            return
        if payload[:1] == b"Z":
            c.send(frame(6 | (flags & 1), payload))
        elif payload[:1] == b"P":
            c.send(frame(flags & 1, payload))
        else:
            c.send(frame(4 | (flags & 1), payload))
        if sc != "bench":
            log("echoed %d" % len(payload))


# ---------------------------------------------------------------- main

def serve(conn):
    c = Conn(conn)
    try:
        {"kxg": kxg_session, "rpc": rpc_session, "client": client_session}[ARGS.protocol](c)
    except (EOFError, ConnectionError, OSError) as e:
        log("ended: %s" % e)
    finally:
        try:
            conn.close()
        except OSError:
            pass
        log("closed")


def load_or_make(folder, name, bits):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            return serialization.load_pem_private_key(f.read(), password=None)
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def write_keys(folder):
    """Keys already in the folder (from an earlier run) are used again."""
    os.makedirs(folder, exist_ok=True)
    server = load_or_make(folder, "server_priv.pem", 1024)
    client = load_or_make(folder, "client_priv.pem", 1024)
    big = load_or_make(folder, "client_priv_2048.pem", 2048)
    KEYS.update(server=server, client=client, client_pub=client.public_key())
    pub = server.public_key()
    files = {
        "server_pub_spki.pem": pub.public_bytes(serialization.Encoding.PEM,
                                                serialization.PublicFormat.SubjectPublicKeyInfo),
        "server_pub_pkcs1.pem": pub.public_bytes(serialization.Encoding.PEM,
                                                 serialization.PublicFormat.PKCS1),
        "server_priv.pem": server.private_bytes(serialization.Encoding.PEM,
                                                serialization.PrivateFormat.TraditionalOpenSSL,
                                                serialization.NoEncryption()),
        "client_priv.pem": client.private_bytes(serialization.Encoding.PEM,
                                                serialization.PrivateFormat.TraditionalOpenSSL,
                                                serialization.NoEncryption()),
        "client_priv_2048.pem": big.private_bytes(serialization.Encoding.PEM,
                                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                                  serialization.NoEncryption()),
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


def main():
    global ARGS, END
    p = argparse.ArgumentParser()
    p.add_argument("--protocol", required=True, choices=["kxg", "rpc", "client"])
    p.add_argument("--scenario", default="normal")
    p.add_argument("--keys", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--compress", action="store_true")
    p.add_argument("--lifetime", type=float, default=60)
    ARGS = p.parse_args()
    write_keys(ARGS.keys)
    open(ARGS.log, "w").close()
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(16)
    print("PORT %d" % lsock.getsockname()[1], flush=True)
    END = time.time() + ARGS.lifetime
    while time.time() < END:
        r, _, _ = select.select([lsock, sys.stdin], [], [], 0.2)
        if sys.stdin in r and not sys.stdin.readline():
            break
        if lsock in r:
            conn, _ = lsock.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            log("accepted")
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
    lsock.close()


if __name__ == "__main__":
    main()
