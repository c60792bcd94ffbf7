"""The firmware update dialog's picture: unplug and plug the device again."""
from vuripictures import BRAND, GREY, WHITE, PictureSet, rect, svg

pictures = PictureSet()


def replug(offset):
    """A USB plug at the given distance from its port, on white."""
    x = 4 + offset
    return svg(50, 20, rect(0, 0, 50, 20, fill=WHITE), rect(36, 4, 12, 12, 2, fill=WHITE, stroke=GREY, sw=1.5),
               rect(39, 8, 6, 4, 1, fill=GREY), rect(x, 6, 18, 8, 2, fill=BRAND), rect(x + 18, 8, 8, 4, 1, fill=BRAND))


pictures.gif("images/bin/images/replug.gif", [replug(offset) for offset in (0, 0, 4, 8, 12, 14, 14, 14, 8)], 180)
pictures.write()
