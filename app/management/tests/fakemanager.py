#!/usr/bin/python3
"""A central manager for the end-to-end test, on loopback only.

    fakemanager.py UUID CODE [KEEPALIVE]

Finds the program of installation UUID by a discovery broadcast, invites it
once with a wrong code and once with CODE, takes its WebSocket connection,
checks the login and drives a camera: clock, device list, PTZ ranges, a
preset saved and recalled, a move, video, a settings page and an unknown
word. With KEEPALIVE it also waits for the program's first keep-alive.

Prints one line per step ("PASS name" or "FAIL name: detail") and, for the
harness, "CAMERA <id>"; exits 0 when every step passed. Every wait is bounded.
"""
import asyncio
import base64
import json
import socket
import sys
import threading
import time

import websockets

UUID, CODE = sys.argv[1], sys.argv[2]
WANT_KEEPALIVE = len(sys.argv) > 3
WAIT = 60.0
failures = []


def say(text):
    print(text, flush=True)


def check(name, ok, detail=""):
    say(("PASS %s" % name) if ok else ("FAIL %s: %s" % (name, detail)))
    if not ok:
        failures.append(name)
    return ok


# ---- UDP: requests to 6009 by broadcast, answers on 9006 -------------------

answers = []
answers_lock = threading.Lock()
udp_in = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp_in.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
udp_in.bind(("0.0.0.0", 9006))
udp_out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp_out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
udp_out.bind(("127.0.0.1", 0))  # a broadcast on loopback has no source address otherwise


def receive():
    while True:
        data, _ = udp_in.recvfrom(65536)
        with answers_lock:
            answers.append(data.decode("latin-1"))


threading.Thread(target=receive, daemon=True).start()


def send_udp(text):
    udp_out.sendto(text.encode("utf-8"), ("255.255.255.255", 6009))


def find_answer(pred):
    with answers_lock:
        return [a for a in answers if pred(a)]


async def udp_until(request, pred, timeout=WAIT):
    """Sends request once a second until an answer matches; the answer."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        send_udp(request)
        for _ in range(10):
            found = find_answer(pred)
            if found:
                return found[0]
            await asyncio.sleep(0.1)
    return None


# ---- WebSocket: the program's connection ------------------------------------

connections = asyncio.Queue()


async def handler(ws, path=None):
    await connections.put(ws)
    await asyncio.Future()  # kept open until the manager ends


class Link:
    def __init__(self, ws):
        self.ws = ws
        self.frames = []
        self.binaries = []
        self.seen = asyncio.Event()
        asyncio.get_event_loop().create_task(self.pump())

    async def pump(self):
        try:
            async for message in self.ws:
                if isinstance(message, bytes):
                    self.binaries.append(message)
                else:
                    try:
                        self.frames.append(json.loads(message))
                    except ValueError:
                        self.frames.append({"text": message})
                self.seen.set()
        except websockets.ConnectionClosed:
            pass

    async def wait(self, pred, timeout=WAIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for frame in self.frames:
                if pred(frame):
                    return frame
            self.seen.clear()
            try:
                await asyncio.wait_for(self.seen.wait(), 0.5)
            except asyncio.TimeoutError:
                pass
        return None

    async def request(self, seq, cmd, cmd_type, data, data_type="Json"):
        await self.ws.send(json.dumps({"Sequence": seq, "Cmd": cmd, "CmdType": cmd_type, "Data": data,
                                       "DataType": data_type, "Sender": "Vazozorode2"}))
        return await self.wait(lambda f: f.get("Cmd") == cmd and f.get("Sequence") == seq
                               and f.get("CmdType") in ("Res", "Ret"))


async def main():
    b64uuid = base64.b64encode(UUID.encode()).decode()
    scan = await udp_until("Vazozorode2ToRazoza2;Scan.2;A;B",
                           lambda a: ";ScanAck.2;A;B;" in a and a.split(";")[8:9] == [b64uuid])
    if not check("discovery", scan is not None and scan.startswith("Razoza2ToVazozorode2;ScanAck.2;")
                 and scan.split(";")[5] == "Free", str(scan)):
        return

    server = await websockets.serve(handler, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]

    def invite(token, code):
        return "Vazozorode2ToRazoza2;Invite.2;%s;%s;%d;%s;x" % (
            token, base64.b64encode(code.encode()).decode(), port, UUID)

    # Each round offers a wrong code first: only the right one is taken. The
    # program takes invitations only once it knows its cameras, so rounds go
    # on until one is taken; each ends with a device-list request whose
    # answer comes after the invitations before it were handled, so no
    # further round reaches a program that took one (it would connect anew).
    end = time.monotonic() + WAIT
    accepted = None
    fence = 0
    while accepted is None and time.monotonic() < end:
        send_udp(invite("T1", CODE + "x"))
        send_udp(invite("T2", CODE))
        fence += 1
        tag = ";UvcListAck.1;F%d;" % fence
        await udp_until("Vazozorode2ToRazoza2;UvcList.1;F%d" % fence, lambda a, tag=tag: tag in a)
        found = find_answer(lambda a: ";InviteAck.2;T2;" in a)
        accepted = found[0] if found else None
        if accepted is None:
            await asyncio.sleep(0.5)
    check("invitation accepted", accepted == "Razoza2ToVazozorode2;InviteAck.2;T2;Free;", str(accepted))
    try:
        ws = await asyncio.wait_for(connections.get(), WAIT)
    except asyncio.TimeoutError:
        check("connected", False, "no connection")
        return
    link = Link(ws)
    check("connected on the app socket", ws.path == "/App2Socket", ws.path)
    login = await link.wait(lambda f: f.get("Cmd") == "Login")
    check("login", login is not None and login["Data"]["AccessCode"] == base64.b64encode(CODE.encode()).decode()
          and login["Data"]["PcId"] == UUID and "Clock" not in login, str(login))

    # A wrong code is refused also now; the device list answer comes after it.
    send_udp(invite("T1", CODE + "x"))
    listed = await udp_until("Vazozorode2ToRazoza2;UvcList.1;U1", lambda a: ";UvcListAck.1;U1;" in a)
    check("device list datagram", listed is not None and listed.startswith("Razoza2ToVazozorode2;UvcListAck.1;U1;")
          and listed.endswith("];"), str(listed))
    check("wrong code refused", not find_answer(lambda a: ";InviteAck.2;T1;" in a) and connections.empty(),
          str(find_answer(lambda a: ";InviteAck.2;T1;" in a)))

    clock = await link.request(7, "Clock", "Set", None, "None")
    check("clock", clock is not None and clock["Data"] == 0 and "Clock" not in clock, str(clock))
    # A lag report is taken without an answer.
    await ws.send(json.dumps({"Sequence": 8, "Cmd": "Clock", "CmdType": "Ret", "Data": 400,
                              "DataType": "Number", "Sender": "Vazozorode2"}))

    devices = await link.request(9, "UvcList", "Get", None, "None")
    cameras = devices["Data"]["List"] if devices else []
    if not check("device list", len(cameras) >= 1, str(devices)):
        return
    camera = cameras[0]["UvcId"]
    say("CAMERA %s" % camera)
    fields = listed.split(";") if listed else []
    check("device list datagram names the camera", fields[3:5] == [str(len(cameras)), "[%s]" % ",".join(
        c["UvcId"] for c in cameras)], str(fields))

    ptz = await link.request(10, "PtzInfo", "Get", camera, "String")
    check("ptz ranges", ptz is not None and ptz["CmdType"] == "Ret" and ptz["Data"]["UvcId"] == camera
          and ptz["Data"]["PtzType"] == "Digital", str(ptz))
    saved = await link.request(11, "Preset", "Set", {"UvcId": camera, "Method": "Set", "PresetId": 2})
    check("preset saved", saved is not None and saved["Data"]["Result"] == "Ok", str(saved))
    recalled = await link.request(12, "Preset", "Set", {"UvcId": camera, "Method": "Go", "PresetId": 2})
    check("preset recalled", recalled is not None and recalled["Data"]["Result"] == "Ok", str(recalled))
    moved = await link.request(13, "PtzMove", "Set", {"UvcId": camera, "Stop": False, "PanLeft": 400})
    check("move", moved is not None and moved["Data"]["Result"] == "Ok", str(moved))

    video = await link.request(14, "StartVideo", "Set", camera, "String")
    check("video answer", video is not None and video["Data"] == "Ok", str(video))
    end = time.monotonic() + WAIT
    while len(link.binaries) < 2 and time.monotonic() < end:
        await asyncio.sleep(0.2)
    check("video frames", len(link.binaries) >= 2 and link.binaries[0][:2] == b"\xff\xd8",
          "%d frames" % len(link.binaries))
    starts = [f for f in link.frames if f.get("Cmd") == "StartVideo"]
    check("one video answer", len(starts) == 1, str(starts))
    stopped = await link.request(15, "StopVideo", "Set", camera, "String")
    check("video stopped", stopped is not None and stopped["Data"] == "Ok", str(stopped))

    page = await link.request(16, "SettingPage", "Get", camera, "String")
    text = page["Data"] if page else ""
    check("settings page", "var SettingList = {" in text and '"Item": "brightness"' in text, text[:200])

    unknown = await link.request(17, "Teleport", "Get", camera, "String")
    check("unknown word", unknown is not None and unknown["Data"] == "UnknownCMD", str(unknown))

    if WANT_KEEPALIVE:
        alive = await link.wait(lambda f: f.get("Cmd") == "KeepAlive", 150)
        check("keep-alive", alive is not None and alive["Sequence"] == 0 and alive["CmdType"] == "Ack"
              and "Clock" in alive, str(alive))

    paired = await udp_until("Vazozorode2ToRazoza2;Scan.2;C;D",
                             lambda a: ";ScanAck.2;C;D;" in a and a.split(";")[8:9] == [b64uuid])
    check("paired in discovery", paired is not None and paired.split(";")[5] == "Paired", str(paired))
    server.close()


asyncio.get_event_loop().run_until_complete(main())
say("DONE %d" % len(failures))
sys.exit(1 if failures else 0)
