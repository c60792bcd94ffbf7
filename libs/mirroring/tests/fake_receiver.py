#!/usr/bin/env python3
"""A screen-share receiver for the tests, written from the wire format alone.

It listens on loopback for the control, video, audio and HID channels (and,
with --discovery, answers multicast discovery requests), decodes everything
it receives and reports it as one JSON object per line on standard output.
Commands arrive as JSON lines on standard input.
"""
import argparse
import base64
import json
import os
import secrets
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAGIC = b"\x00\x66\xbb\xee"
TRANSPORT_KEY = b"UbTelsorQanipWedrogKup5amEl8tizO"
KEEP_ALIVE, SET_DEVICE_CAP, REQ_START_MIRROR, ACK_START_MIRROR, REQ_STOP_MIRROR = 0, 1, 2, 3, 4
SEND_PASSCODE = 9
CHANNEL_TYPES = {"video": 0, "audio": 1, "hid": 2}

out_lock = threading.Lock()


def emit(**event):
    event["t"] = time.monotonic()
    with out_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def encrypt(key, plain):
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize())


def decrypt(key, text):
    dec = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
    data = dec.update(base64.b64decode(text)) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(data) + unpadder.finalize()


def header(ptype, reply, length, seq=0):
    return MAGIC + struct.pack(">BIHBI", 0, seq, ptype, reply, length) + bytes(16)


def read_packets(sock):
    """Yields (type, reply, seq, body) for each whole packet until EOF."""
    buf = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except OSError:
            return
        if not chunk:
            return
        buf += chunk
        while len(buf) >= 32:
            if buf[:4] != MAGIC:
                raise ValueError("stream lost its magic")
            _, seq, ptype, reply, length = struct.unpack(">BIHBI", buf[4:16])
            if len(buf) < 32 + length:
                break
            yield ptype, reply, seq, buf[32:32 + length]
            buf = buf[32 + length:]


class Receiver:
    def __init__(self, args):
        self.args = args
        self.key = None            # the session key once handed over
        self.conns = {}            # channel name -> connected socket
        self.reading = threading.Event()
        self.reading.set()
        self.lock = threading.Lock()
        self.listeners = {}        # channel name -> listening socket

    # ---- control ----

    def send_control(self, ptype, reply, obj):
        payload = b""
        if obj is not None:
            payload = json.dumps(obj).encode()
            if self.key is not None:
                payload = encrypt(self.key, payload)
        sock = self.conns.get("control")
        if sock is not None:
            with self.lock:
                sock.sendall(header(ptype, reply, len(payload)) + payload)

    def on_control(self, ptype, reply, body):
        enciphered = False
        obj = None
        if body:
            text = body
            if self.key is not None:
                text = decrypt(self.key, body)
                enciphered = True
            obj = json.loads(text.decode())
        emit(event="control", type=ptype, reply=reply, json=obj, enciphered=enciphered,
             size=32 + len(body))
        if reply:
            return
        if ptype == SET_DEVICE_CAP:
            key = bytes(ord("1") + secrets.randbelow(73) for _ in range(32))
            answer = {"video": [{"type": "h264", "width": 1920, "height": 1080, "fps": 30}],
                      "audio": [{"type": "aac", "max_sample_rate": 44100, "max_bitrate": 128000,
                                 "chan_no": 2}],
                      "vuri": encrypt(TRANSPORT_KEY, key).decode()}
            self.send_control(ptype, 1, answer)   # the hand-over itself travels plain
            self.key = key
            emit(event="key", key=key.decode())
        elif ptype == REQ_START_MIRROR:
            self.send_control(ptype, 1, {"ack": "waiting", "reason": "none"})
            if self.args.auto_allow:
                self.send_control(ACK_START_MIRROR, 0,
                                  {"ack": "allow", "reason": "none", "split_screen": 1,
                                   "video": {"width": 1920, "height": 1080, "fps": 30}})
        elif ptype == REQ_STOP_MIRROR:
            self.send_control(ptype, 1, {"ack": "allow", "reason": "none"})
        elif ptype <= 10:
            self.send_control(ptype, 1, None)

    # ---- media ----

    def on_media(self, channel, ptype, seq, body):
        sub = body[:32]
        payload = body[32:]
        enciphered = False
        if self.key is not None and len(payload) >= 24:
            try:
                prefix = decrypt(self.key, payload[:24])
                if len(prefix) == 8:
                    payload = prefix + payload[24:]
                    enciphered = True
            except ValueError:
                pass
        if ptype == 0:
            fields = list(struct.unpack(">BBIII", sub[:14]))
        elif ptype == 1:
            fields = list(struct.unpack(">BIIBI", sub[:14]))
        else:
            fields = list(struct.unpack(">BBI", sub[:6]))
        emit(event=channel, type=ptype, seq=seq, length=len(body), sub=fields,
             payload=payload.hex(), enciphered=enciphered, sub_tail_zero=not any(sub[14:]))

    # ---- connections ----

    def serve(self, channel, listener):
        while True:
            try:
                sock, peer = listener.accept()
            except OSError:
                return
            self.conns[channel] = sock
            emit(event="accepted", channel=channel, peer=peer[0])
            if channel == "control" and self.args.send_passcode:
                # A sender pairs only after the receiver shows its code.
                self.key = None
                self.send_control(SEND_PASSCODE, 0, {"passcode": self.args.send_passcode})
            try:
                for ptype, reply, seq, body in read_packets(sock):
                    if channel == "control":
                        self.reading.wait()  # "stop_reading" parks the receiver here
                        self.on_control(ptype, reply, body)
                    else:
                        self.on_media(channel, ptype, seq, body)
            except (ValueError, OSError) as err:
                emit(event="error", channel=channel, text=str(err))
            emit(event="closed", channel=channel)
            self.conns.pop(channel, None)

    def discovery(self, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("0.0.0.0", port))
        mreq = socket.inet_aton("236.1.1.7") + socket.inet_aton("127.0.0.1")
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        while True:
            data, peer = sock.recvfrom(1000)
            emit(event="discover", text=data.decode(errors="replace"), peer=peer[0])
            if data == b"TVQ:BRC:0":
                reply = "TVQ:ACK:0:%s:%s:IPV4:%s:%d:%s" % (
                    self.args.uid, self.args.name, peer[0], self.args.reply_port,
                    self.args.passcode)
                sock.sendto(reply.encode(), peer)

    def command(self, cmd):
        name = cmd["cmd"]
        if name == "stop_reading":
            self.reading.clear()
        elif name == "refuse":
            # Closes the channel's listener: later connections are refused.
            listener_sock = self.listeners.pop(cmd["channel"], None)
            if listener_sock is not None:
                listener_sock.shutdown(socket.SHUT_RDWR)
                listener_sock.close()
        elif name == "close":
            sock = self.conns.get(cmd["channel"])
            if sock is not None:
                sock.shutdown(socket.SHUT_RDWR)
                sock.close()
        elif name == "send_control":
            self.send_control(cmd["type"], cmd.get("reply", 0), cmd.get("json"))
        elif name == "send_raw_control":
            self.conns["control"].sendall(bytes.fromhex(cmd["hex"]))
        elif name == "send_hid":
            data = bytes.fromhex(cmd["data"])
            if self.key is not None and len(data) >= 8 and cmd.get("encipher", True):
                data = encrypt(self.key, data[:8]) + data[8:]
            ptype = cmd.get("ptype", 2)
            sub = struct.pack(">BBI", cmd["kind"], cmd["hid_type"], cmd["count"]).ljust(32, b"\0")
            body = sub + data
            self.conns["hid"].sendall(header(ptype, 0, len(body)) + body)
        emit(event="done", cmd=name)


def listener(port, rcvbuf=0, host="127.0.0.1"):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.bind((host, port))
    sock.listen(4)
    return sock


def main():
    parser = argparse.ArgumentParser()
    for channel in ("control", "video", "audio", "hid"):
        parser.add_argument("--%s-port" % channel, type=int, default=0)
    parser.add_argument("--control-rcvbuf", type=int, default=0)
    parser.add_argument("--auto-allow", action="store_true")
    parser.add_argument("--discovery-port", type=int, default=0)
    parser.add_argument("--uid", default="fakeUid")
    parser.add_argument("--name", default="Fake Room")
    parser.add_argument("--passcode", default="")
    parser.add_argument("--reply-port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--send-passcode", default="")
    args = parser.parse_args()

    receiver = Receiver(args)
    ports = {}
    for channel in ("control", "video", "audio", "hid"):
        sock = listener(getattr(args, channel + "_port"),
                        args.control_rcvbuf if channel == "control" else 0, args.bind)
        receiver.listeners[channel] = sock
        ports[channel] = sock.getsockname()[1]
        threading.Thread(target=receiver.serve, args=(channel, sock), daemon=True).start()
    if not args.reply_port:
        args.reply_port = ports["control"]
    if args.discovery_port:
        threading.Thread(target=receiver.discovery, args=(args.discovery_port,),
                         daemon=True).start()
    emit(event="ready", **ports)
    for line in sys.stdin:
        if line.strip():
            receiver.command(json.loads(line))
    os._exit(0)


if __name__ == "__main__":
    main()
