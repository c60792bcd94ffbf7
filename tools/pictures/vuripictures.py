"""Drawing helpers for the program's own pictures.

One palette, a few shapes and the device icons, all as SVG text, and a
PictureSet that writes a folder's drawings, the manifest the build's
renderer reads (tools/pictures/render_pictures.cpp) and the folder's .qrc
file. Icons are drawn in a 100 x 100 box and placed with icon().

A folder's script: build a PictureSet from the command line (output folder,
resource name), add its pictures with png(), svg(), gif() and
resource_file(), then write().
"""
import os
import sys

# The palette. Brand blue is the application icon's; the light blue is the
# tool-bar strip's colour in test mode.
BRAND = "#1e5ab4"
BRAND_LIGHT = "#d6e4f5"
ACCENT = "#3ecef9"
INK = "#212121"
GREY = "#7d8894"
LIGHT_GREY = "#c3cad2"
LINE = "#c9d1da"
FACE = "#f3f6f9"
WHITE = "#ffffff"
RED = "#d64545"
GREEN = "#2f9e5b"
# On the dark device-status strip.
DARK_ON = "#e8eef5"
DARK_OFF = "#3a3f45"
FONT = "DejaVu Sans, Arial, sans-serif"


def _attrs(**kw):
    parts = []
    for key, value in kw.items():
        if value is None:
            continue
        parts.append('%s="%s"' % (key.rstrip("_").replace("_", "-"), value))
    return " ".join(parts)


def svg(width, height, *parts):
    """A whole drawing of the given pixel size."""
    return ('<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            'width="%g" height="%g" viewBox="0 0 %g %g">\n%s\n</svg>\n'
            % (width, height, width, height, "\n".join(p for p in parts if p)))


def group(parts, transform=None, opacity=None):
    return "<g %s>%s</g>" % (_attrs(transform=transform, opacity=opacity), "".join(p for p in parts if p))


def rect(x, y, w, h, r=0, fill="none", stroke=None, sw=None, opacity=None, dash=None):
    """opacity: of the fill alone."""
    return "<rect %s/>" % _attrs(x=x, y=y, width=w, height=h, rx=r or None, ry=r or None, fill=fill,
                                  fill_opacity=opacity, stroke=stroke, stroke_width=sw, stroke_dasharray=dash)


def circle(cx, cy, r, fill="none", stroke=None, sw=None, opacity=None, dash=None):
    """opacity: of the fill alone."""
    return "<circle %s/>" % _attrs(cx=cx, cy=cy, r=r, fill=fill, fill_opacity=opacity, stroke=stroke,
                                    stroke_width=sw, stroke_dasharray=dash)


def line(x1, y1, x2, y2, stroke, sw=2, dash=None, cap="round"):
    return "<line %s/>" % _attrs(x1=x1, y1=y1, x2=x2, y2=y2, stroke=stroke, stroke_width=sw,
                                  stroke_dasharray=dash, stroke_linecap=cap)


def path(d, fill="none", stroke=None, sw=None, cap="round", join="round", opacity=None):
    """opacity: of the fill alone."""
    return "<path %s/>" % _attrs(d=d, fill=fill, fill_opacity=opacity, stroke=stroke, stroke_width=sw,
                                  stroke_linecap=cap if stroke else None,
                                  stroke_linejoin=join if stroke else None)


def text(x, y, s, size, fill=INK, anchor="middle", weight="bold"):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return '<text %s>%s</text>' % (_attrs(x=x, y=y, font_family=FONT, font_size=size, font_weight=weight,
                                          fill=fill, text_anchor=anchor), s)


def icon(parts, x, y, size):
    """Places an icon drawn in the 100 x 100 box at x, y with the given size."""
    return group(parts, "translate(%g,%g) scale(%g)" % (x, y, size / 100.0))


# ---- glyphs (100 x 100 box) ---------------------------------------------------

def chevron(direction, color, sw=12):
    points = {"up": "M22 64 L50 36 L78 64", "down": "M22 36 L50 64 L78 36",
              "left": "M64 22 L36 50 L64 78", "right": "M36 22 L64 50 L36 78"}[direction]
    return [path(points, stroke=color, sw=sw)]


def plus(color, sw=10):
    return [line(26, 50, 74, 50, color, sw), line(50, 26, 50, 74, color, sw)]


def minus(color, sw=10):
    return [line(26, 50, 74, 50, color, sw)]


def magnifier(color, sign="+"):
    parts = [circle(42, 42, 26, stroke=color, sw=9), line(61, 61, 86, 86, color, 11)]
    parts.append(line(30, 42, 54, 42, color, 7))
    if sign == "+":
        parts.append(line(42, 30, 42, 54, color, 7))
    return parts


def bluetooth(color, sw=8):
    return [path("M32 30 L68 66 L50 84 L50 16 L68 34 L32 70", stroke=color, sw=sw)]


def gear(color):
    parts = [group([rect(43, 6, 14, 20, 3, fill=color)], "rotate(%d 50 50)" % (45 * i)) for i in range(8)]
    parts += [circle(50, 50, 28, fill=color), circle(50, 50, 11, fill=WHITE)]
    return parts


def four_arrows(color):
    parts = []
    for angle in (0, 90, 180, 270):
        parts.append(group([path("M50 8 L64 26 L36 26 Z", fill=color)], "rotate(%d 50 50)" % angle))
    parts += [circle(50, 50, 13, stroke=color, sw=7), line(50, 24, 50, 34, color, 6),
              line(50, 66, 50, 76, color, 6), line(24, 50, 34, 50, color, 6), line(66, 50, 76, 50, color, 6)]
    return parts


def pulse(color):
    return [rect(10, 18, 80, 64, 10, stroke=color, sw=7),
            path("M20 52 L36 52 L44 34 L54 68 L62 46 L68 52 L80 52", stroke=color, sw=7)]


def question(color, filled=False):
    fg = WHITE if filled else color
    parts = [circle(50, 50, 44, fill=color if filled else "none", stroke=color, sw=8)]
    parts += [path("M34 38 C34 20 66 20 66 38 C66 50 50 50 50 62", stroke=fg, sw=10),
              circle(50, 78, 6, fill=fg)]
    return parts


def info(color, filled=True):
    fg = WHITE if filled else color
    return [circle(50, 50, 44, fill=color if filled else "none", stroke=color, sw=8),
            circle(50, 28, 7, fill=fg), line(50, 44, 50, 76, fg, 11, cap="butt")]



def info_bubble(width):
    """A white info bubble, 83 pixels high, its pointer at the top left."""
    w = width
    return svg(w, 83, path("M10 6 L14 6 L20 0 L26 6 L%d 6 C%d 6 %d 9 %d 13 L%d 75 C%d 79 %d 82 %d 82 "
                           "L8 82 C4 82 1 79 1 75 L1 13 C1 9 4 6 8 6 Z"
                           % (w - 8, w - 4, w - 1, w - 1, w - 1, w - 1, w - 4, w - 8),
                           fill=WHITE, stroke=LINE, sw=1.5))

def mic_glyph(color, muted=False):
    parts = [rect(38, 10, 24, 48, 12, fill=color), path("M26 46 C26 76 74 76 74 46", stroke=color, sw=7),
             line(50, 70, 50, 88, color, 7), line(36, 88, 64, 88, color, 7)]
    if muted:
        parts.append(line(16, 86, 84, 14, RED, 9))
    return parts


def speaker_glyph(color):
    return [path("M14 38 L32 38 L54 18 L54 82 L32 62 L14 62 Z", fill=color),
            path("M66 34 C76 42 76 58 66 66", stroke=color, sw=7),
            path("M76 22 C92 38 92 62 76 78", stroke=color, sw=7)]


def phone_glyph(color, enabled=True):
    parts = [path("M30 14 L42 14 L48 32 L40 40 C44 52 50 58 62 62 L70 54 L86 60 L86 72 C86 80 78 86 70 84 "
                  "C42 78 22 58 16 30 C14 22 22 14 30 14 Z", fill=color)]
    if not enabled:
        parts.append(line(14, 86, 86, 14, RED, 9))
    return parts


def camera_glyph(color, crossed=False, cross_color=RED):
    parts = [rect(8, 28, 60, 44, 9, fill=color), path("M72 42 L92 30 L92 70 L72 58 Z", fill=color)]
    if crossed:
        parts.append(line(10, 88, 90, 12, cross_color, 8))
    return parts


def corners(color, inward=False, sw=8):
    if inward:
        d = ("M14 34 L34 34 L34 14 M66 14 L66 34 L86 34 M86 66 L66 66 L66 86 M34 86 L34 66 L14 66")
    else:
        d = ("M14 34 L14 14 L34 14 M66 14 L86 14 L86 34 M86 66 L86 86 L66 86 M34 86 L14 86 L14 66")
    return [path(d, stroke=color, sw=sw)]


def lens_logo(color=BRAND):
    return [circle(50, 50, 44, stroke=color, sw=10), circle(50, 50, 26, fill=color),
            circle(40, 40, 7, fill=WHITE, stroke=None)]


# ---- devices (100 x 100 box) --------------------------------------------------

def laptop(color, face=WHITE):
    return [rect(18, 20, 64, 44, 5, fill=face, stroke=color, sw=5),
            rect(24, 26, 52, 32, 2, fill=color, opacity="0.18"),
            path("M6 70 L94 70 L88 80 L12 80 Z", fill=color)]


def ptz_camera(color, face=WHITE):
    return [rect(24, 76, 52, 14, 5, fill=color), rect(42, 64, 16, 14, fill=color),
            circle(50, 42, 30, fill=face, stroke=color, sw=5), circle(50, 42, 14, fill=color),
            circle(45, 37, 4, fill=face)]


def video_bar(color, face=WHITE):
    parts = [rect(4, 36, 92, 28, 12, fill=face, stroke=color, sw=5), circle(50, 50, 9, fill=color),
             circle(47, 47, 2.5, fill=face)]
    for x in (16, 23, 30, 70, 77, 84):
        parts += [circle(x, 45, 2.2, fill=color), circle(x, 55, 2.2, fill=color)]
    return parts


def speakerphone(color, face=WHITE):
    parts = [circle(50, 50, 40, fill=face, stroke=color, sw=5), circle(50, 50, 26, stroke=color, sw=3)]
    for dx, dy in ((0, -12), (-10, 6), (10, 6), (0, 0)):
        parts.append(circle(50 + dx, 50 + dy, 3.5, fill=color))
    parts.append(rect(40, 80, 20, 4, 2, fill=color))
    return parts


def microphone(color, face=WHITE, square=False):
    if square:
        parts = [rect(20, 20, 60, 60, 12, fill=face, stroke=color, sw=5)]
    else:
        parts = [circle(50, 50, 30, fill=face, stroke=color, sw=5)]
    for dx in (-10, 0, 10):
        for dy in (-10, 0, 10):
            parts.append(circle(50 + dx, 50 + dy, 2.6, fill=color))
    return parts


def dongle(color, face=WHITE):
    return [rect(14, 38, 48, 24, 6, fill=face, stroke=color, sw=5), rect(62, 42, 24, 16, 2, fill=color),
            rect(68, 46, 5, 4, fill=face), rect(76, 46, 5, 4, fill=face), circle(30, 50, 5, fill=color)]


def phone(color, face=WHITE):
    return [rect(30, 10, 40, 80, 8, fill=face, stroke=color, sw=5), line(44, 18, 56, 18, color, 4),
            circle(50, 80, 4, fill=color)]


def monitor(color, face=WHITE):
    return [rect(10, 16, 80, 52, 5, fill=face, stroke=color, sw=5), rect(44, 68, 12, 12, fill=color),
            rect(30, 80, 40, 6, 3, fill=color)]


def remote(color, face=WHITE, pad=True):
    parts = [rect(30, 4, 40, 92, 18, fill=face, stroke=color, sw=5)]
    if pad:
        parts += [circle(50, 32, 13, stroke=color, sw=4), circle(50, 32, 4, fill=color)]
        for y in (58, 70, 82):
            parts += [circle(42, y, 3.5, fill=color), circle(58, y, 3.5, fill=color)]
    else:
        for y in (22, 36, 50, 64, 78):
            for x in (40, 50, 60):
                parts.append(rect(x - 3.5, y - 3.5, 7, 7, 1.5, fill=color))
    return parts


def battery(color, level, face=WHITE):
    """Upright battery; level 0..4 bars."""
    parts = [rect(40, 6, 20, 8, 2, fill=color), rect(26, 12, 48, 82, 8, fill=face, stroke=color, sw=5)]
    for i in range(level):
        parts.append(rect(33, 80 - 17 * i, 34, 12, 2, fill=GREEN))
    return parts


def hdmi_port(color, face=WHITE):
    return [path("M10 34 L90 34 L90 54 L80 66 L20 66 L10 54 Z", fill=face, stroke=color, sw=5),
            rect(22, 44, 56, 8, 2, fill=color)]


def wireless_screen(color, face=WHITE):
    return monitor(color, face) + [path("M34 50 C40 40 60 40 66 50", stroke=color, sw=4),
                                   path("M26 42 C38 26 62 26 74 42", stroke=color, sw=4),
                                   circle(50, 56, 4, fill=color)]


DEVICES = {"laptop": laptop, "camera": ptz_camera, "bar": video_bar, "speakerphone": speakerphone,
           "mic": microphone, "squaremic": lambda c, f: microphone(c, f, square=True), "dongle": dongle,
           "phone": phone, "monitor": monitor}


def device(kind, cx, cy, size, on=True, dark=False):
    """A device icon centred at cx, cy: present ones in colour, absent ones pale
    (on the dark status strip: light and dim)."""
    if dark:
        color, face = (DARK_ON, "#1b1f24") if on else (DARK_OFF, "#141618")
    else:
        color, face = (BRAND, WHITE) if on else (LIGHT_GREY, WHITE)
    return icon(DEVICES[kind](color, face), cx - size / 2.0, cy - size / 2.0, size)


def connection(width, height, devices, links, extras=()):
    """A connection picture: devices (kind, x, y, size, present) joined by
    links (i, j, connected), with extra parts drawn on top."""
    parts = []
    for i, j, on in links:
        a, b = devices[i], devices[j]
        parts.append(link(a[1], a[2], b[1], b[2], on))
    parts += [device(kind, x, y, size, on) for kind, x, y, size, on in devices]
    return svg(width, height, *(parts + list(extras)))


# ---- pictures -----------------------------------------------------------------

def button_face(width, height, pressed=False):
    """The push-button background the pages stretch over their buttons."""
    if pressed:
        return svg(width, height, rect(0.5, 0.5, width - 1, height - 1, 6, fill=BRAND_LIGHT, stroke=BRAND, sw=1))
    return svg(width, height, rect(0.5, 0.5, width - 1, height - 1, 6, fill=FACE, stroke=LINE, sw=1))


def sector(cx, cy, inner, outer, start, end):
    """A ring sector between two angles (degrees, clockwise from the right)."""
    import math
    a0, a1 = math.radians(start), math.radians(end)
    p = lambda r, a: (cx + r * math.cos(a), cy + r * math.sin(a))
    (x0, y0), (x1, y1) = p(outer, a0), p(outer, a1)
    (x2, y2), (x3, y3) = p(inner, a1), p(inner, a0)
    return ("M%.2f %.2f A%g %g 0 0 1 %.2f %.2f L%.2f %.2f A%g %g 0 0 0 %.2f %.2f Z"
            % (x0, y0, outer, outer, x1, y1, x2, y2, inner, inner, x3, y3))


def link(x1, y1, x2, y2, on=True):
    """A connection between two devices: solid when connected, dashed when not."""
    return line(x1, y1, x2, y2, BRAND if on else LIGHT_GREY, 3, None if on else "6 6")


def tag(x, y, label, color=BRAND):
    """A small rounded label such as "USB 3"."""
    width = 7 * len(label) + 12
    return group([rect(x - width / 2, y - 9, width, 18, 9, fill=WHITE, stroke=color, sw=1.5),
                  text(x, y + 4, label, 10, color)])


# ---- writing a folder's pictures ------------------------------------------------

class PictureSet:
    """The pictures of one folder, under their resource paths."""

    def __init__(self, argv=None):
        argv = sys.argv if argv is None else argv
        if len(argv) != 3:
            sys.exit("usage: %s OUTPUT-FOLDER RESOURCE-NAME" % os.path.basename(argv[0]))
        self.out = argv[1]
        self.name = argv[2]
        self.entries = []  # (kind, alias, rendered file or None, [svg files], delay)
        self.files = {}

    @staticmethod
    def _stem(alias):
        return alias.replace("/", "_").replace(" ", "_").rsplit(".", 1)[0]

    def png(self, alias, drawing):
        """A PNG rendered from the drawing at its size."""
        stem = self._stem(alias)
        self.files["svg/%s.svg" % stem] = drawing
        self.entries.append(("image", alias, "rendered/%s.png" % stem, ["svg/%s.svg" % stem], 0))

    def resource_file(self, name, drawing):
        """A picture file of the programs' Resources folder (not a Qt
        resource); its format follows the name's suffix."""
        self.files["svg/file_%s.svg" % self._stem(name)] = drawing
        self.entries.append(("file", name, "files/%s" % name, ["svg/file_%s.svg" % self._stem(name)], 0))

    def svg(self, alias, drawing):
        """The drawing itself, as an SVG resource."""
        stem = self._stem(alias)
        self.files["svg/%s.svg" % stem] = drawing
        self.entries.append(("svg", alias, None, ["svg/%s.svg" % stem], 0))

    def gif(self, alias, frames, delay_ms):
        """An endlessly repeating animation of the drawings (all of one size)."""
        stem = self._stem(alias)
        names = []
        for i, frame in enumerate(frames):
            names.append("svg/%s_%d.svg" % (stem, i))
            self.files[names[-1]] = frame
        self.entries.append(("gif", alias, "rendered/%s.gif" % stem, names, delay_ms))

    def _write(self, relative, content):
        # Unchanged files keep their time, so nothing is rendered again.
        target = os.path.join(self.out, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                if f.read() == content:
                    return
        with open(target, "w", encoding="utf-8") as f:
            f.write(content)

    def write(self):
        aliases = [e[1] for e in self.entries]
        duplicates = {a for a in aliases if aliases.count(a) > 1}
        if duplicates:
            sys.exit("pictures named twice: %s" % ", ".join(sorted(duplicates)))
        for relative, content in self.files.items():
            self._write(relative, content)
        manifest, rendered, files, qrc = [], [], [], ['<RCC>', '  <qresource prefix="/">']
        for kind, alias, output, sources, delay in self.entries:
            if kind in ("image", "file"):
                manifest.append("image\t%s\t%s" % (output, sources[0]))
            elif kind == "gif":
                manifest.append("\t".join(["gif", output, str(delay)] + sources))
            if output:
                rendered.append(output)
            if kind == "file":
                files.append(output)
            else:
                qrc.append('    <file alias="%s">%s</file>' % (alias, output or sources[0]))
        qrc += ['  </qresource>', '</RCC>']
        self._write("manifest.txt", "\n".join(manifest) + "\n")
        self._write("rendered.txt", "\n".join(rendered) + "\n")
        self._write("files.txt", "".join(f + "\n" for f in files))
        # The drawings the rendering reads, so a changed one renders again.
        self._write("drawings.txt", "".join(d + "\n" for d in sorted(self.files)))
        self._write("%s.qrc" % self.name, "\n".join(qrc) + "\n")
