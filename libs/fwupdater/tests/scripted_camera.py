#!/usr/bin/env python3
"""A camera's serial firmware-update end, scripted for tests.

Opens a pseudo-terminal, prints the path of its device end on the first line
of standard output, then answers the update protocol on it: every block is
BLOCK bytes (command, payload length little-endian u32, zero-padded payload).
Each block received is written to the transcript as "<command> <length>", and
at the file end the MD5 of the received file as "FILE <md5>".
"""
import argparse
import hashlib
import os
import pty
import sys
import time
import tty

FILE_START, FILE_DATA, FILE_END, FW_UPDATE, PROGRESS = 0, 1, 2, 4, 5
DEST_LOCAL, DEST_REMOTE_1 = 9, 10

parser = argparse.ArgumentParser()
parser.add_argument("--block", type=int, required=True)
parser.add_argument("--transcript", required=True)
parser.add_argument("--mode", default="ok",
                    choices=["ok", "bad-md5", "silent", "vanish", "stall"])
parser.add_argument("--relay", action="store_true",
                    help="the MD5 follows the destination block, not the file end")
parser.add_argument("--progress", default="0,30,60,100",
                    help="reply to the update trigger, then to each poll")
args = parser.parse_args()

master, device = pty.openpty()
tty.setraw(device)
print(os.ttyname(device), flush=True)
transcript = open(args.transcript, "w", buffering=1)
progress = [int(p) for p in args.progress.split(",")]


def read_block():
    data = b""
    while len(data) < args.block:
        try:
            chunk = os.read(master, args.block - len(data))
        except OSError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def send(data):
    os.write(master, data)


def send_md5(received):
    if args.mode == "silent":
        return
    digest = hashlib.md5(b"not the file" if args.mode == "bad-md5" else received)
    text = digest.hexdigest().upper().encode()
    # Two pieces, as a slow link may deliver them.
    send(text[:16])
    time.sleep(0.05)
    send(text[16:])


received = bytearray()
data_blocks = 0
while True:
    block = read_block()
    if block is None:
        break
    command = block[0]
    length = int.from_bytes(block[1:5], "little")
    transcript.write(f"{command} {length}\n")
    if command == FILE_START:
        received = bytearray()
    elif command == FILE_DATA:
        received += block[5:5 + length]
        data_blocks += 1
        if args.mode == "vanish" and data_blocks == 3:
            break
    elif command == FILE_END:
        transcript.write(f"FILE {hashlib.md5(received).hexdigest()}\n")
        if not args.relay:
            send_md5(received)
    elif command in (DEST_LOCAL, DEST_REMOTE_1):
        send_md5(received)
    elif command in (FW_UPDATE, PROGRESS):
        if not progress:
            continue  # stalls: no more replies
        value = progress.pop(0)
        if args.mode == "stall" and value == 100:
            progress.clear()
            continue
        send(bytes([value]))

os.close(master)
os.close(device)
