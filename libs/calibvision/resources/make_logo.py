#!/usr/bin/python3
"""Draws the maker's logo bitmap (295 x 295, 24-bit BMP) that sits in the
middle of every marker code. Large, asymmetric, high-contrast shapes keep the
logo recognisable by its key points when the code is small in the frame."""
import random
import sys

from PIL import Image, ImageDraw, ImageFont

SIDE = 295
rng = random.Random(295)
img = Image.new("RGB", (SIDE, SIDE), (255, 255, 255))
d = ImageDraw.Draw(img)

d.rectangle([4, 4, SIDE - 5, SIDE - 5], outline=(0, 0, 0), width=8)
d.polygon([(40, 40), (95, 40), (147, 190), (199, 40), (254, 40), (170, 255), (124, 255)],
          fill=(20, 60, 160))
for _ in range(26):
    r = rng.randint(7, 22)
    x, y = rng.randint(24, SIDE - 24), rng.randint(24, SIDE - 24)
    colour = rng.choice([(0, 0, 0), (200, 30, 30), (255, 255, 255), (30, 140, 40)])
    if rng.random() < 0.5:
        d.ellipse([x - r, y - r, x + r, y + r], fill=colour)
    else:
        d.rectangle([x - r, y - r // 2, x + r, y + r // 2], fill=colour)
try:
    font = ImageFont.truetype("DejaVuSans-Bold.ttf", 54)
except OSError:
    font = ImageFont.load_default()
d.text((78, 196), "Vuri", fill=(0, 0, 0), font=font)
img.save(sys.argv[1] if len(sys.argv) > 1 else "Vuri.295.bmp", "BMP")
