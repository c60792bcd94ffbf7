"""The camera window's pictures: its header, the preview's overlay buttons,
the page area's remote-control backgrounds and the two tool bars."""
from vuripictures import (BRAND, BRAND_LIGHT, FACE, GREY, INK, LIGHT_GREY, LINE, WHITE, PictureSet, camera_glyph,
                          chevron, corners, four_arrows, gear, icon, lens_logo, line, path, pulse, rect, svg, text)

IMAGES = "images/bin/images/"
ORDINARY = "ToolBar/bin/images/ToolBar/ordinary/"
TEST = "ToolBar/bin/images/ToolBar/test/"

pictures = PictureSet()

# Header.
pictures.png(IMAGES + "logo.png", svg(64, 20, icon(lens_logo(), 0, 1, 18), text(42, 15.5, "Vuri", 14, BRAND)))
pictures.png(IMAGES + "cameraOpen.png", svg(30, 30, icon(camera_glyph(BRAND), 1, 1, 28)))
pictures.png(IMAGES + "cameraClose.png", svg(30, 30, icon(camera_glyph(GREY, crossed=True), 1, 1, 28)))
# A device without video (a speakerphone) has no camera to open.
pictures.png(IMAGES + "cameraDisabled.png", svg(30, 30, icon(camera_glyph(LIGHT_GREY), 1, 1, 28)))
# The pointer over the full-screen button (its hot spot is the middle).
pictures.png(IMAGES + "pointer.png", svg(24, 24, path(
    "M10 3 C11.2 3 12 3.8 12 5 L12 10.5 L17.5 11.5 C19 11.8 20 13 19.8 14.5 L19 19.5 C18.7 20.6 17.8 21 16.8 21 "
    "L11 21 C10.3 21 9.7 20.7 9.3 20.1 L5.3 14.6 C4.7 13.8 4.9 12.8 5.6 12.3 C6.3 11.8 7.2 11.9 7.8 12.5 L8 12.8 "
    "L8 5 C8 3.8 8.8 3 10 3 Z", fill=WHITE, stroke=INK, sw=1.4)))

# Preview overlays, on the video.
pictures.png(IMAGES + "noVideo.png", svg(84, 47, icon(camera_glyph("#b9c1ca", crossed=True), 19, 0, 47)))


def overlay_button(width, height, inward):
    size = min(width, height) - 12
    return svg(width, height, rect(0, 0, width, height, 8, fill="#000000", opacity=0.45),
               icon(corners(WHITE, inward=inward, sw=9), (width - size) / 2, (height - size) / 2, size))


pictures.png(IMAGES + "enterFullScreen.png", overlay_button(46, 37, False))
pictures.png(IMAGES + "shrinkScreen.png", overlay_button(74, 59, True))


# The page area behind the PTZ page: the corner where the remote controls are
# chosen is lit light blue while the remote-control reminder is on, grey
# while it is off, and a shade darker while pressed.
def remote_background(reminder, pressed):
    if reminder:
        tint = "#dbe8f7" if pressed else "#eef4fb"
    else:
        tint = "#e7ebef" if pressed else FACE
    return svg(500, 338, rect(0, 0, 500, 338, fill=WHITE), rect(20, 246, 272, 86, 10, fill=tint))


for reminder, name in ((True, "rcOpenBackground"), (False, "rcCloseBackground")):
    pictures.png(IMAGES + name + ".png", remote_background(reminder, False))
    pictures.png(IMAGES + name + "-dn.png", remote_background(reminder, True))


# Ordinary tool bar: a glyph over its label; hover blue, checked blue on a
# light face with a bar below, disabled pale.
def tool_button(glyph, label, state):
    color = {"up": GREY, "on": BRAND, "dw": BRAND, "un": LIGHT_GREY}[state]
    parts = []
    if state == "dw":
        parts += [rect(2, 2, 76, 46, 6, fill=BRAND_LIGHT), rect(14, 45, 52, 3, 1.5, fill=BRAND)]
    parts += [icon(glyph(color), 28, 5, 24), text(40, 41, label, 10, color)]
    return svg(80, 50, *parts)


for name, glyph, label in (("PTZ", four_arrows, "PTZ"), ("Settings", gear, "Settings"),
                           ("Diagnostic Utility", pulse, "Diagnosis")):
    for state in ("up", "on", "dw", "un"):
        pictures.png(ORDINARY + "%s-%s.png" % (name, state), tool_button(glyph, label, state))
    pictures.png(ORDINARY + name + "_bar.png",
                 svg(500, 62, rect(0, 0, 500, 62, fill=WHITE), line(0, 0.5, 500, 0.5, LINE, 1, cap="butt"),
                     line(0, 61.5, 500, 61.5, LINE, 1, cap="butt")))
# The spacers between the buttons show nothing.
for state in ("up", "on", "dw", "un"):
    pictures.png(ORDINARY + "ToolBarSpace-%s.png" % state, svg(40, 50))

# Test tool bar arrows: dark on the light blue strip, white under the pointer.
for side in ("left", "right"):
    pictures.png(TEST + side + "-up.png", svg(9, 13, icon(chevron(side, INK, 16), -2.5, 0, 13)))
    pictures.png(TEST + side + "-on.png", svg(9, 13, icon(chevron(side, WHITE, 16), -2.5, 0, 13)))

# The picture the central manager's stream gets while a channel has none
# (a file beside the programs, not a Qt resource).
pictures.resource_file("noframe.jpg", svg(320, 180, rect(0, 0, 320, 180, fill="#101418"),
                                          icon(camera_glyph("#8a939e", crossed=True), 130, 40, 60),
                                          text(160, 135, "No video", 16, LIGHT_GREY)))

pictures.write()
