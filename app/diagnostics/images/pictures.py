"""The diagnostic page's pictures: how the current device and the audio
devices chained to it are connected, the info bubble, and the device
status strip's background and icons (SVG, as the strip is served as SVG)."""
import itertools

from vuripictures import (BRAND, DARK_OFF, DARK_ON, GREEN, GREY, RED, WHITE, PictureSet, bluetooth, circle,
                          connection, device, icon, info_bubble, line, mic_glyph, phone_glyph, rect, svg, tag, text)

IMAGES = "images/bin/images/"
PRODUCT = IMAGES + "product/"
pictures = PictureSet()


def png(name, drawing):
    pictures.png(IMAGES + name + ".png", drawing)


# ---- small connection pictures (275 x 101): the computer on the left ----------------
SMALL = (275, 101)


def small(devices, links, extras=()):
    return connection(SMALL[0], SMALL[1], devices, links, extras)


LAPTOP = ("laptop", 36, 50, 50, True)
CAMERA = ("camera", 118, 50, 54, True)


def usb(label):
    return tag(77, 50, label)


png("connectionNone", small([LAPTOP, ("camera", 118, 50, 54, False)], [(0, 1, False)]))
png("connectionZud", small([LAPTOP, CAMERA], [(0, 1, True)]))
png("connectionBT", small([LAPTOP, CAMERA, ("phone", 200, 50, 46, True)], [(0, 1, True)],
                          [icon(bluetooth(BRAND, 9), 148, 38, 24)]))
for kind in ("Usb3", "Usb2"):
    label = "USB %s" % kind[-1]
    png("connectionZud" + kind, small([LAPTOP, CAMERA], [(0, 1, True)], [usb(label)]))
    png("connectionRH63" + kind, small([LAPTOP, CAMERA], [(0, 1, True)], [usb(label), tag(118, 90, "RH63", GREY)]))
png("connectionRH61Pro", small([LAPTOP, CAMERA, ("monitor", 210, 50, 44, True)], [(0, 1, True), (1, 2, True)],
                               [tag(166, 50, "LAN")]))

# A camera with n audio devices chained to it; the other picture has them on
# the computer's second port.
for n in range(5):
    speakers = [("speakerphone", 162 + 30 * i, 50, 28, True) for i in range(n)]
    png("connectionAudio%d" % n, small([LAPTOP, CAMERA] + speakers,
                                       [(0, 1, True)] + [(1 + i, 2 + i, True) for i in range(n)]))
    below = [("speakerphone", 100 + 36 * i, 84, 28, True) for i in range(n)]
    png("connectionAudioVerTwo%d" % n,
        small([LAPTOP, ("camera", 118, 34, 44, True)] + below,
              [(0, 1, True)] + [(0 if i == 0 else 1 + i, 2 + i, True) for i in range(n)]))
    for kind in ("Usb3", "Usb2"):
        png("connectionKD42%sAudio%d" % (kind, n),
            small([LAPTOP, CAMERA] + speakers, [(0, 1, True)] + [(1 + i, 2 + i, True) for i in range(n)],
                  [usb("USB %s" % kind[-1])]))

# ---- full-width connection pictures (500 x 150) --------------------------------------
WIDE = (500, 150)
WIDE_LAPTOP = ("laptop", 60, 75, 64, True)


def wide(devices, links, extras=()):
    return connection(WIDE[0], WIDE[1], devices, links, extras)


png("connectionLinkUnpaired", wide([WIDE_LAPTOP, ("dongle", 160, 75, 60, True), ("speakerphone", 300, 75, 76, False)],
                                   [(0, 1, True), (1, 2, False)]))
png("connectionLinkZIVU63", wide([WIDE_LAPTOP, ("dongle", 160, 75, 60, True), ("speakerphone", 300, 75, 76, True)],
                                 [(0, 1, True)], [icon(bluetooth(BRAND, 9), 214, 52, 28),
                                                  line(200, 75, 252, 75, BRAND, 3, "2 6")]))


def kd61_pro(kind, slots, present):
    size = 48 if kind == "speakerphone" else 40
    extra = [(kind, 250 + 68 * i, 75, size, i < present) for i in range(slots)]
    return wide([WIDE_LAPTOP, ("speakerphone", 160, 75, 76, True)] + extra,
                [(0, 1, True)] + [(1 + i, 2 + i, i < present) for i in range(slots)])


for n in range(4):
    png("connectionKD61ProSpeaker%d" % n, kd61_pro("speakerphone", 3, n))
for n in range(5):
    png("connectionKD61ProMic%d" % n, kd61_pro("mic", 4, n))

BAR = ("bar", 190, 75, 120, True)
png("connectionTL47", wide([WIDE_LAPTOP, BAR], [(0, 1, True)]))
png("connectionTL47BT", wide([WIDE_LAPTOP, BAR, ("phone", 330, 75, 64, True)], [(0, 1, True)],
                             [icon(bluetooth(BRAND, 9), 262, 60, 30)]))


def mic_badge(x, y, on):
    return [circle(x, y, 11, fill=GREEN if on else RED, stroke=WHITE, sw=2),
            icon(mic_glyph(WHITE, muted=False), x - 7, y - 7, 14)] + ([] if on else [line(x - 7, y + 7, x + 7, y - 7,
                                                                                          WHITE, 2.5)])


# The TL46: USB port type, phone mode, second speakerphone, DisplayLink
# driver and the main speakerphone's microphone each show in the picture.
for usb_kind, phone_on, second, display_link, main_on in itertools.product(
        ("Usb3", "Usb2"), (True, False), ("None", "Same", "Muted", "On"), (True, False), (True, False)):
    # A second speakerphone differs from an open main one only by being
    # muted, and from a muted one only by being on.
    if (second == "Muted" and not main_on) or (second == "On" and main_on):
        continue
    second_on = {"None": None, "Same": main_on, "Muted": False, "On": True}[second]
    devices = [("laptop", 50, 88, 60, True), ("bar", 194, 88, 104, True), ("speakerphone", 314, 88, 58, True),
               ("speakerphone", 414, 88, 58, second_on is not None), ("monitor", 50, 28, 40, display_link)]
    extras = [tag(110, 88, "USB %s" % usb_kind[-1])] + mic_badge(334, 66, main_on)
    if second_on is not None:
        extras += mic_badge(434, 66, second_on)
    extras += [circle(194, 40, 14, fill=WHITE, stroke=GREEN if phone_on else GREY, sw=2),
               icon(phone_glyph(GREEN if phone_on else GREY, enabled=phone_on), 184, 30, 20)]
    png("connectionTL46_%s_%s_%s_%s_%s" % (usb_kind, "Phone" if phone_on else "NoPhone", second,
                                          "DL" if display_link else "NoDL", "MicOn" if main_on else "MicMuted"),
        wide(devices, [(0, 1, True), (1, 2, True), (2, 3, second_on is not None), (0, 4, display_link)], extras))

# ---- info bubble ---------------------------------------------------------------------------
png("tooltipInfo", info_bubble(260))

# ---- device status strip --------------------------------------------------------------------
# Only the background's size counts: the strip is as large as its drawing
# gets with four speakerphones and four microphones.
png("deviceStatusbk", svg(1920, 800, rect(0, 0, 1920, 800, fill="#101010")))

CAMERAS = ["KD61", "KD61+", "RH61", "RH61 Pro", "RH61 Pro2", "RH61 Pro3", "KD61 Pro", "KD61 Pro2", "KD61 Pro3",
           "KD41", "RH62", "RH45", "RH45+", "RH21", "RH21 Content", "RH21 Content Camera", "KD42", "RH63", "RH63HI",
           "RH64", "RH66", "RHZ57"]
BARS = ["TL46", "TL46+", "TL46 Pro", "TL47", "TL49", "TL49A", "TL26", "TL21", "TL23"]


def status_icon(kind, caption=None, on=True):
    parts = [device(kind, 80, 70 if caption else 80, 120, on=on, dark=True)]
    if caption:
        parts.append(text(80, 150, caption, 17, DARK_ON if on else DARK_OFF))
    return svg(160, 160, *parts)


for name in CAMERAS:
    pictures.svg(PRODUCT + "ID_%s.svg" % name.replace(" ", ""), status_icon("camera", name))
for name in BARS:
    pictures.svg(PRODUCT + "ID_%s.svg" % name.replace(" ", ""), status_icon("bar", name))
for name, kind in (("ID_SPEAKER", "speakerphone"), ("ID_MIC", "mic"), ("ID_SQAURE_MIC", "squaremic")):
    pictures.svg(PRODUCT + name + ".svg", status_icon(kind))
    pictures.svg(PRODUCT + name + "_un.svg", status_icon(kind, on=False))

pictures.write()
