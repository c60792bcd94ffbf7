#!/usr/bin/env python3
"""Microphones for the talker-tracking tests, on loopback only.

    micpeers.py shure                 a Shure array whose channel 3 carries voice
    micpeers.py atnd GROUP UDPPORT    an ATND1061 that names GROUP:UDPPORT and sends
                                      notices of a talker for camera 2 there
    micpeers.py zivu81 X Y Z HOST     a ZIVU81 speakerphone at HOST (a loopback
                                      address) that reports a talker at (X, Y, Z)
                                      over its WebSocket on the model's port 9189

Each prints "PORT <n>" (its TCP port) once it listens, then one line per event.
The voice never ends while the peer runs: every new connection is given it
again, so a client that reconnects hears it too. Ends when killed.
"""
import base64
import hashlib
import json
import socket
import struct
import sys
import threading
import time


def say(text):
    print(text, flush=True)


def listen(host="127.0.0.1", port=0):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(8)
    say("PORT %d" % server.getsockname()[1])
    return server


def serve(server, handler):
    while True:
        conn, _ = server.accept()
        say("CONNECTED")
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


# ---- Shure: "< GET MODEL >" and "< GET DEVICE_AUDIO_MUTE >" answered, then
# the gate of channel 3 opens and stays open.

def shure(conn):
    buffer = b""
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buffer += data
            while b">" in buffer:
                request, buffer = buffer.split(b">", 1)
                if b"GET MODEL" in request:
                    conn.sendall(b"< REP MODEL MXA910 >")
                elif b"GET DEVICE_AUDIO_MUTE" in request:
                    conn.sendall(b"< REP DEVICE_AUDIO_MUTE OFF >")
                    time.sleep(0.05)
                    conn.sendall(b"< REP 3 AUTOMXR_GATE ON >")
                    say("VOICE 3")
    except OSError:
        pass
    finally:
        conn.close()


# ---- ATND1061: the firmware and network queries answered; the network
# answer names the notice group, to which a talker on camera 2 is sent from
# this host's loopback address every 200 ms.

def atnd(group, port):
    started = threading.Event()

    def notices():
        started.wait()
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.bind(("127.0.0.1", 0))
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        notice = b"s_notice O 0000 MD camera_control_notice 1,1,45,0,2 \r"
        while True:
            sender.sendto(notice, (group, port))
            time.sleep(0.2)

    threading.Thread(target=notices, daemon=True).start()

    def handler(conn):
        buffer = b""
        try:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                buffer += data
                while b" \r" in buffer:
                    request, buffer = buffer.split(b" \r", 1)
                    if b"g_firmware_version" in request:
                        conn.sendall(b"g_firmware_version O 0000 00 1.0.0 \r")
                    elif b"g_network" in request:
                        elements = "0,0,0,0,0,0,0,0,0,%s,%d" % (group, port)
                        conn.sendall(("g_network O 0000 00 %s \r" % elements).encode())
                        if not started.is_set():
                            say("NOTICES %s:%d" % (group, port))
                        started.set()
        except OSError:
            pass
        finally:
            conn.close()

    return handler


# ---- ZIVU81: a WebSocket at "/remoteCtrl" that pushes the same talker report
# every 300 ms.

def text_frame(text):
    payload = text.encode()
    head = b"\x81"
    if len(payload) < 126:
        head += struct.pack("!B", len(payload))
    else:
        head += struct.pack("!BH", 126, len(payload))
    return head + payload


def zivu81(x, y, z):
    unit = {"x": x, "y": y, "z": z, "vollv": 60, "zud": 0}
    silent = {"x": 0, "y": 0, "z": 0, "vollv": 0, "zud": 0}
    report = {"spkphone0": json.dumps(unit), "spkphone1": json.dumps(silent),
              "spkphone2": json.dumps(silent), "spkphone3": json.dumps(silent)}
    message = json.dumps({"value": json.dumps(report)})

    def handler(conn):
        try:
            request = b""
            while b"\r\n\r\n" not in request:
                data = conn.recv(4096)
                if not data:
                    return
                request += data
            key = b""
            for line in request.split(b"\r\n"):
                if line.lower().startswith(b"sec-websocket-key:"):
                    key = line.split(b":", 1)[1].strip()
            accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
            conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                         b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            say("UPGRADED " + request.split(b"\r\n", 1)[0].decode(errors="replace"))
            # The client's frames (its subscription) are read and dropped.
            threading.Thread(target=lambda: drain(conn), daemon=True).start()
            while True:
                conn.sendall(text_frame(message))
                time.sleep(0.3)
        except OSError:
            pass
        finally:
            conn.close()

    return handler


def drain(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def main():
    kind = sys.argv[1]
    # The speakerphone's address is a plain IPv4 address: its port is the model's.
    server = listen(sys.argv[5], 9189) if kind == "zivu81" else listen()
    if kind == "shure":
        serve(server, shure)
    elif kind == "atnd":
        serve(server, atnd(sys.argv[2], int(sys.argv[3])))
    elif kind == "zivu81":
        serve(server, zivu81(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
    else:
        sys.exit("unknown peer " + kind)


if __name__ == "__main__":
    main()
