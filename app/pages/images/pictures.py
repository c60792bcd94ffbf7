"""The pages' pictures: button faces, the PTZ panel's pad and the floating
pad, the remote controls, the Bluetooth, presentation and speakerphone test
dialogs, the dongle page's animations and the speakerphone diagnostic page's
connection pictures and status icons."""
from vuripictures import (ACCENT, BRAND, BRAND_LIGHT, FACE, GREEN, GREY, INK, LIGHT_GREY, LINE, RED, WHITE,
                          PictureSet, battery, bluetooth, button_face, camera_glyph, chevron, circle, connection,
                          corners, device, group, hdmi_port, icon, info, info_bubble, line, magnifier, mic_glyph, minus, path,
                          phone, phone_glyph, plus, question, rect, remote, sector, speaker_glyph, svg, text,
                          video_bar, wireless_screen)

IMAGES = "images/bin/images/"
pictures = PictureSet()


def png(name, drawing):
    pictures.png(IMAGES + name, drawing)


# ---- buttons ------------------------------------------------------------------
for width, height in ((75, 33), (101, 33), (134, 35), (154, 35), (212, 35)):
    png("buttonWidth%d.png" % width, button_face(width, height))
    png("buttonWidth%d-dn.png" % width, button_face(width, height, pressed=True))
png("fwUpdate.png", button_face(83, 23))
png("fwUpdate-dn.png", button_face(83, 23, pressed=True))
png("displayLink.png", button_face(119, 23))
png("displayLink-dn.png", button_face(119, 23, pressed=True))
png("backgroundWhite.png", svg(16, 16, rect(0, 0, 16, 16, fill=WHITE)))
png("qa.png", svg(13, 13, icon(question(GREY), 0.5, 0.5, 12)))
png("qa-dn.png", svg(13, 13, icon(question(BRAND, filled=True), 0.5, 0.5, 12)))
png("iconInfo.png", svg(20, 20, icon(info(BRAND), 1, 1, 18)))

# Button icons of the PTZ panel.
png("zoomIn.png", svg(24, 24, icon(magnifier(BRAND, "+"), 1, 1, 22)))
png("zoomOut.png", svg(24, 24, icon(magnifier(BRAND, "-"), 1, 1, 22)))
png("smartFraming.png", svg(24, 24, icon(corners(BRAND, sw=9), 0, 0, 24), circle(12, 9.5, 2.6, fill=BRAND),
                            path("M7.5 17.5 C7.5 13 16.5 13 16.5 17.5 Z", fill=BRAND)))
png("btPairing.png", svg(24, 24, icon(bluetooth(BRAND, 10), 1, 1, 22)))


# ---- the direction pads -----------------------------------------------------------
SIDES = (("Top", "up", 270), ("Right", "right", 0), ("Bottom", "down", 90), ("Left", "left", 180))


def pad(width, height, pressed, light):
    """The round pad behind the four arrow buttons; a pressed side is lit."""
    cx, cy = width / 2.0, height / 2.0
    outer, inner = min(width, height) / 2.0 - 1.5, min(width, height) * 0.19
    if light:
        parts = [circle(cx, cy, outer, fill=FACE, stroke=LINE, sw=1.5)]
    else:
        parts = [circle(cx, cy, outer, fill=WHITE, opacity=0.16, stroke=WHITE, sw=1.5)]
    if pressed is not None:
        angle = {s: a for s, _, a in SIDES}[pressed]
        parts.append(path(sector(cx, cy, inner + 3, outer - 1, angle - 44, angle + 44),
                          fill=BRAND_LIGHT if light else ACCENT, opacity=None if light else 0.55))
    for a in (45, 135, 225, 315):  # the borders between the sides
        parts.append(path(sector(cx, cy, inner + 2, outer - 2, a - 0.6, a + 0.6),
                          fill=LINE if light else WHITE, opacity=None if light else 0.35))
    if light:
        parts.append(circle(cx, cy, inner, fill=WHITE, stroke=LINE, sw=1.5))
    else:
        parts.append(circle(cx, cy, inner, fill=WHITE, opacity=0.22, stroke=WHITE, sw=1.5))
    return svg(width, height, *parts)


def arrow(direction, color):
    return svg(50, 50, icon(chevron(direction, color, 11), 9, 9, 32))


for prefix, size, light, up, down in (("control", (175, 173), True, GREY, BRAND),
                                      ("floatingControl", (177, 175), False, WHITE, ACCENT)):
    png(prefix + "Panel.png", pad(size[0], size[1], None, light))
    for side, direction, _ in SIDES:
        png("%sPanel%s-dn.png" % (prefix, side), pad(size[0], size[1], side, light))
        png("%s%s.png" % (prefix, side), arrow(direction, up))
        png("%s%s-dn.png" % (prefix, side), arrow(direction, down))

# The floating pad over the video: a dark glass with the pad and two zoom keys.
png("ptzBackground.png", svg(311, 225, rect(1, 1, 309, 223, 18, fill="#0b0f14", opacity=0.55,
                                            stroke=WHITE, sw=1)))


def zoom_key(height, sign, pressed):
    glyph = plus(WHITE, 11) if sign == "+" else minus(WHITE, 11)
    return svg(61, height, rect(4, 4, 53, height - 8, 14, fill=ACCENT if pressed else WHITE,
                                opacity=0.55 if pressed else 0.16, stroke=WHITE, sw=1.5),
               icon(glyph, 14.5, height / 2.0 - 16, 32))


for name, height, sign in (("floatingZoomIn", 85, "+"), ("floatingZoomOut", 84, "-")):
    png(name + ".png", zoom_key(height, sign, False))
    png(name + "-dn.png", zoom_key(height, sign, True))


# ---- remote controls ----------------------------------------------------------------
def remote_key(width, height, modern, state):
    color = {"normal": GREY, "down": BRAND, "off": LIGHT_GREY}[state]
    face = BRAND_LIGHT if state == "down" else WHITE
    return svg(width, height, rect(1, 1, width - 2, height - 2, 8, fill=face, stroke=color, sw=1.5),
               icon(remote(color, WHITE, pad=modern), (width - 66) / 2.0, (height - 66) / 2.0, 66))


png("newRemoteControl.png", remote_key(71, 76, True, "normal"))
png("newRemoteControl-dn.png", remote_key(71, 76, True, "down"))
png("newRemoteControl-un.png", remote_key(71, 76, True, "off"))
png("oldRemoteControl.png", remote_key(71, 76, False, "normal"))
png("oldRemoteControl-dn.png", remote_key(71, 76, False, "down"))
png("newRemoteSelect.png", svg(19, 76, rect(1.5, 1.5, 16, 73, 8, fill=WHITE, stroke=BRAND, sw=2),
                               circle(9.5, 18, 4.5, stroke=BRAND, sw=1.5), circle(9.5, 18, 1.5, fill=BRAND),
                               *[circle(9.5, y, 1.6, fill=BRAND) for y in (38, 48, 58)]))


# The reminder switch: a remote with a bell, rung (on) or silenced (off).
def reminder(on, pressed):
    color = BRAND if on else GREY
    parts = [circle(33, 33, 31, fill=BRAND_LIGHT if pressed else WHITE, stroke=color, sw=2),
             icon(remote(color, WHITE), 4, 10, 46),
             path("M40 36 C40 26 52 26 52 36 L52 43 L55 46 L37 46 L40 43 Z", fill=color),
             circle(46, 49, 2.5, fill=color)]
    if not on:
        parts.append(line(34, 52, 58, 24, RED, 3))
    return svg(66, 66, *parts)


png("rcOpen.png", reminder(True, False))
png("rcOpen-dn.png", reminder(True, True))
png("rcClose.png", reminder(False, False))
png("rcClose-dn.png", reminder(False, True))

# The remote of the binding dialog, lying on its side: the three camera keys
# (buttons of their own) sit in its middle band.
png("remoteControl.png", svg(245, 187, rect(8, 52, 229, 100, 40, fill=WHITE, stroke=GREY, sw=2.5),
                             circle(42, 102, 16, stroke=GREY, sw=2), circle(42, 102, 5, fill=GREY),
                             *[circle(222, y, 3, fill=GREY) for y in (86, 102, 118)]))
for number in (1, 2, 3):
    for down in (False, True):
        png("camera%d%s.png" % (number, "-dn" if down else ""),
            svg(53, 37, rect(1, 1, 51, 35, 8, fill=BRAND if down else WHITE, stroke=BRAND if down else GREY, sw=1.5),
                icon(camera_glyph(WHITE if down else GREY), 7, 8.5, 20),
                text(38, 24.5, str(number), 14, WHITE if down else INK)))


# ---- Bluetooth test dialogs ------------------------------------------------------------
def phone_with_link(x, y, size):
    return group([icon(phone(BRAND, WHITE), x, y, size),
                  icon(bluetooth(BRAND, 9), x + size * 0.32, y + size * 0.3, size * 0.36)])


png("bluetooth.png", svg(152, 300, device("camera", 76, 92, 120), phone_with_link(28, 170, 96),
                         path("M100 215 C118 200 118 176 100 162", stroke=ACCENT, sw=3),
                         path("M110 224 C134 200 134 168 110 150", stroke=ACCENT, sw=3)))
png("bluetoothPlus.png", svg(336, 320, device("bar", 168, 90, 250), phone_with_link(120, 160, 130),
                             path("M236 220 C258 200 258 170 236 150", stroke=ACCENT, sw=3),
                             path("M250 232 C282 204 282 166 250 138", stroke=ACCENT, sw=3)))
png("manualPairing.png", svg(31, 20, rect(1, 1, 29, 18, 5, fill=BRAND), icon(bluetooth(WHITE, 10), 8, 2, 16)))


def dot_frames(width, height, count, frames):
    """A row of dots with one lit dot running along it, on white."""
    result = []
    step = width / float(count)
    for frame in range(frames):
        dots = [circle(step * (i + 0.5), height / 2.0, height * 0.35,
                       fill=BRAND if i % frames == frame else LIGHT_GREY) for i in range(count)]
        result.append(svg(width, height, rect(0, 0, width, height, fill=WHITE), *dots))
    return result


pictures.gif(IMAGES + "bluetoothPairing.gif", dot_frames(268, 10, 24, 8), 120)
png("tooltipInfoTL47.png", info_bubble(190))


# ---- presentation test ---------------------------------------------------------------------
def presenter(color):
    return svg(170, 335, rect(45, 20, 80, 260, 40, fill=WHITE, stroke=GREY, sw=3),
               circle(85, 70, 16, fill=color), circle(85, 70, 24, stroke=color, sw=3),
               rect(65, 130, 40, 14, 7, fill=LIGHT_GREY), rect(65, 160, 40, 14, 7, fill=LIGHT_GREY),
               rect(70, 290, 30, 30, 6, fill=LIGHT_GREY))


png("presentBlue.png", presenter(BRAND))
png("presentGreen.png", presenter(GREEN))
png("hdmi.png", svg(60, 100, icon(hdmi_port(BRAND, WHITE), 5, 15, 50), text(30, 85, "HDMI", 11, INK)))
png("kd41Camera.png", svg(60, 100, device("camera", 30, 40, 50), text(30, 85, "KD41", 11, INK)))
png("miracast.png", svg(60, 100, icon(wireless_screen(BRAND, WHITE), 5, 15, 50), text(30, 85, "Wi-Fi", 11, INK)))

# ---- speakerphone test ------------------------------------------------------------------------
for name, kind in (("speakerphone", "speakerphone"), ("speakerphoneKD41", "camera"),
                   ("speakerphoneZivu61", "speakerphone"), ("speakerphoneKD61Plus", "camera"),
                   ("speakerphoneKD42", "camera"), ("speakerphoneKD61Pro", "speakerphone"),
                   ("speakerphoneVarerevi", "dongle")):
    png(name + ".png", svg(125, 123, device(kind, 62.5, 61.5, 110)))
for name in ("speakerphoneTL46", "speakerphoneTL47"):
    png(name + ".png", svg(200, 32, icon(video_bar(BRAND, WHITE), 45, -39, 110)))


def meter(level):
    bars = [rect(4 + 7 * i, 26 - 4 * i, 5, 4 + 4 * i, 1, fill=GREEN if i < level else LIGHT_GREY) for i in range(5)]
    return svg(43, 31, *bars)


png("volume.png", meter(0))
for level in range(6):
    png("volume/vol%d.png" % level, meter(level))
png("countDown.png", svg(500, 439, rect(110, 80, 280, 280, 40, fill="#0b0f14", opacity=0.6)))


# ---- dongle page ---------------------------------------------------------------------------------
def spinner_frames(frames):
    result = []
    for frame in range(frames):
        angle = 360.0 * frame / frames
        result.append(svg(40, 40, rect(0, 0, 40, 40, fill=WHITE), circle(20, 20, 14, stroke=LIGHT_GREY, sw=4),
                          group([path("M20 6 A14 14 0 0 1 34 20", stroke=BRAND, sw=4)],
                                "rotate(%g 20 20)" % angle)))
    return result


pictures.gif(IMAGES + "pairing.gif", spinner_frames(12), 80)
pictures.gif(IMAGES + "pairFailed.gif", [
    svg(40, 40, rect(0, 0, 40, 40, fill=WHITE), circle(20, 20, 16, fill=color),
        line(13, 13, 27, 27, WHITE, 4), line(27, 13, 13, 27, WHITE, 4)) for color in (RED, "#e89a9a")], 500)


# ---- speakerphone diagnostic page --------------------------------------------------------------
png("connectionAudio.png", svg(30, 30, circle(15, 15, 13, fill=BRAND_LIGHT, stroke=BRAND, sw=1.5),
                               icon(speaker_glyph(BRAND), 6, 6, 18)))
png("speakerVolume.png", svg(20, 20, icon(speaker_glyph(GREY), 0, 0, 20)))
png("micVolume.png", svg(20, 20, icon(mic_glyph(GREY), 0, 0, 20)))
png("micConnect.png", svg(20, 20, icon(mic_glyph(GREEN), 0, 0, 20)))
png("micMute.png", svg(20, 20, icon(mic_glyph(GREY, muted=True), 0, 0, 20)))
png("phoneNormal.png", svg(28, 60, icon(phone_glyph(GREEN), 1, 17, 26)))
png("phoneDisabled.png", svg(28, 60, icon(phone_glyph(GREY, enabled=False), 1, 17, 26)))
pictures.gif(IMAGES + "powerBank.gif",
             [svg(30, 60, rect(0, 0, 30, 60, fill=WHITE), icon(battery(GREY, level), -5, 10, 40)) for level in range(5)],
             400)


# ZIVU61 with n expansion microphones to its left (the page lays its status
# icons over them) and the computer to its right.
for n in range(5):
    k = 32 * n
    devices = [("speakerphone", 182 + k, 55, 62, True), ("laptop", 292 + k, 55, 58, True)]
    mics = [("mic", x + 10 + k, 55, 40, True) for x in (92, 28, -37, -101)[:n]]
    png("zivu%d.png" % n, connection(500, 150, devices + mics, [(0, 1, True)] +
                                [(0 if i == 0 else 1 + i, 2 + i, True) for i in range(n)]))
png("connectionZivuNone.png", connection(500, 150, [("speakerphone", 200, 70, 70, False), ("laptop", 310, 70, 64, True)],
                                    [(0, 1, False)]))
# ZIVU63 with its expansion speakerphones or microphones.
for n in range(4):
    devices = [("laptop", 60, 75, 60, True), ("speakerphone", 160, 75, 70, True)]
    devices += [("speakerphone", 250 + 85 * i, 75, 56, True) for i in range(n)]
    png("connectionZivu63Zivu%d.png" % n,
        connection(500, 150, devices, [(0, 1, True)] + [(1 + i, 2 + i, True) for i in range(n)]))
for n in range(5):
    devices = [("laptop", 60, 75, 60, True), ("speakerphone", 160, 75, 70, True)]
    devices += [("mic", 240 + 66 * i, 75, 44, True) for i in range(n)]
    png("connectionZivu63Mic%d.png" % n,
        connection(500, 150, devices, [(0, 1, True)] + [(1 + i, 2 + i, True) for i in range(n)]))

pictures.write()
