#!/usr/bin/env python3
"""Independent checker of an audit folder.

Re-derives the two keys from the key material and the address recorded in
index.json, then checks every sidecar, signature, hash chain and count, and
opens every sealed session. Written from the folder's documented formats only.

Usage: check_audit_folder.py AUDIT_DIR KEY_MATERIAL SIGN_LABEL
Prints one JSON summary line; exit status 0 when the folder is sound.
"""
import base64
import hashlib
import hmac
import json
import os
import string
import struct
import sys

import nacl.bindings
import nacl.exceptions


def derive(material, address, label):
    prefix = address.split(b"\0", 1)[0]
    digits = "".join(chr(b) for b in prefix if chr(b) in string.hexdigits)
    if len(digits) % 2:
        digits = "0" + digits
    h = bytes.fromhex(digits)
    data = h[:3] + material + h[3:]
    sign = hashlib.blake2b(data, digest_size=32, key=label).digest()
    enc = hashlib.blake2b(data, digest_size=32).digest()
    return sign, enc


def compact(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


class Checker:
    def __init__(self, root, sign_key, enc_key):
        self.root = root
        self.sign_key = sign_key
        self.enc_key = enc_key
        self.faults = []
        self.sessions = 0
        self.lines = 0

    def audit_hash(self, data):
        return hmac.new(self.sign_key, data, "sha256").hexdigest().encode().hex().upper()

    def fault(self, where, what):
        self.faults.append("%s: %s" % (where, what))

    def sidecar(self, path):
        stem = path.rsplit(".", 1)[0] if "." in os.path.basename(path) else path
        try:
            with open(path, "rb") as f:
                content = f.read()
            with open(stem + ".sha256", "rb") as f:
                stored = f.read()
        except OSError:
            self.fault(path, "missing file or sidecar")
            return
        if len(stored) != 128 or stored.decode() != self.audit_hash(content):
            self.fault(path, "sidecar mismatch")

    def signed(self, path):
        self.sidecar(path)
        with open(path, "rb") as f:
            doc = json.load(f)
        body = {k: v for k, v in doc.items() if k != "signature"}
        if doc.get("signature") != self.audit_hash(compact(body)):
            self.fault(path, "signature mismatch")
        return doc

    def chain(self, where, items, start, count, skip_empty_prev=False):
        if count != len(items):
            self.fault(where, "count %s for %d items" % (count, len(items)))
        expected = start
        for i, item in enumerate(items):
            prev = item.get("prev_hash", "")
            if not (skip_empty_prev and prev == "") and prev != expected:
                self.fault(where, "chain broken at %d" % i)
            body = {k: v for k, v in item.items() if k != "hash"}
            if item.get("hash") != self.audit_hash(compact(body)):
                self.fault(where, "content hash at %d" % i)
            expected = item.get("hash", "")
        return expected

    def open_session(self, path):
        with open(path, "rb") as f:
            text = f.read()
        if not text or text[0] != 1:
            raise ValueError("not the Base64 form")
        packet = base64.b64decode(text[1:], validate=True)
        (length,) = struct.unpack_from("<I", packet, 0)
        nonce = packet[4:28]
        box = packet[28:28 + length]
        if len(box) != length:
            raise ValueError("short packet")
        return nacl.bindings.crypto_secretbox_open(box, nonce, self.enc_key)

    def session(self, path):
        self.sidecar(path)
        try:
            plain = self.open_session(path)
        except (OSError, ValueError, nacl.exceptions.CryptoError) as error:
            self.fault(path, "cannot open: %s" % error)
            return
        rows = plain.split(b"\n")
        header = json.loads(rows[0])
        body = {k: v for k, v in header.items() if k != "signature"}
        if header.get("signature") != self.audit_hash(compact(body)):
            self.fault(path, "header signature mismatch")
        lines = [json.loads(r) for r in rows[1:] if r.strip()]
        for i, line in enumerate(lines):
            if line.get("index") != i + 1:
                self.fault(path, "line %d has index %s" % (i, line.get("index")))
            if "prev_hash" not in line:
                self.fault(path, "line %d without prev_hash" % i)
        last = self.chain(path, lines, "", header.get("log_count"))
        if header.get("final_hash") != last:
            self.fault(path, "final hash differs from the last line")
        self.sessions += 1
        self.lines += len(lines)

    def run(self):
        root = self.signed(os.path.join(self.root, "index.json"))
        folders = root.get("folder_list", [])
        last = self.chain("index.json", folders, root.get("anchor_hash", ""), root.get("folder_count"))
        if root.get("final_hash") != last:
            self.fault("index.json", "final hash")
        for folder in folders:
            month = folder["month"]
            name = "index-%s%s.json" % (month[2:4], month[5:7])
            path = os.path.join(self.root, month, name)
            try:
                index = self.signed(path)
            except OSError:
                self.fault(path, "missing month index")
                continue
            files = index.get("file_list", [])
            last = self.chain(path, files, "", index.get("file_count"))
            if index.get("final_hash") != last:
                self.fault(path, "final hash")
            for item in files:
                self.session(os.path.join(self.root, month, item["file"] + ".enc"))
        rotation = self.signed(os.path.join(self.root, "rotation_audit.json"))
        records = rotation.get("audit_records", [])
        last = self.chain("rotation_audit.json", records, "", rotation.get("record_count"), True)
        if rotation.get("final_hash") != last:
            self.fault("rotation_audit.json", "final hash")
        return {"months": len(folders), "sessions": self.sessions, "lines": self.lines,
                "rotation_records": len(records), "faults": self.faults}


def main():
    audit_dir, material, label = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
    with open(os.path.join(audit_dir, "index.json"), "rb") as f:
        address = bytes.fromhex(json.load(f)["session"])
    sign_key, enc_key = derive(material, address, label)
    summary = Checker(audit_dir, sign_key, enc_key).run()
    print(json.dumps(summary))
    return 0 if not summary["faults"] else 1


if __name__ == "__main__":
    sys.exit(main())
