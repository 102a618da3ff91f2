#!/usr/bin/python3
"""Draw the 360 x 100 quorvel logo and write it as the firmware's picture array.

The logo: a rounded navy badge holding a white "Q" ring whose tail is a row of red,
green and blue sub-pixel bars, beside the word "quorvel" in DejaVu Sans Bold and the
line "DISPLAY TEST SYSTEMS" in DejaVu Sans, on a white background (the picture sits on
the white test page). Everything is drawn at 4x size and box-filtered down, so edges
are antialiased; the result is rounded to RGB565.

Outputs (paths relative to the repository root):
  Core/Src/pic.cpp        gImage_quorvel: 72000 bytes, row-major from the top-left,
                          each pixel an RGB565 word stored low byte first
  Core/Inc/pic.h          the declaration and the picture's size
  tools/logo-preview.png  the picture after RGB565 rounding, at 1:1 (not committed)
  --strip PATH            optionally, the picture on a white 480-wide strip under
                          the blue title bar, as the picture screen shows it

Fonts: DejaVu Sans and DejaVu Sans Bold from Debian's fonts-dejavu-core package
(Bitstream Vera licence with public-domain DejaVu changes). Needs python3-pil.

Usage: /usr/bin/python3 tools/gen_logo.py [--strip PATH]
(from anywhere; the output is deterministic)
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 360, 100
SS = 4  # supersampling factor

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
FONT_BOOK = os.path.join(FONT_DIR, "DejaVuSans.ttf")

BACKGROUND = (255, 255, 255)
NAVY = (20, 40, 104)       # badge and wordmark
WHITE = (255, 255, 255)
SUB_R = (232, 40, 40)      # the Q's tail: one red, green and blue sub-pixel each
SUB_G = (24, 176, 72)
SUB_B = (32, 112, 232)
TAGLINE = (96, 104, 120)   # slate grey

WORD = "quorvel"
TAG = "DISPLAY TEST SYSTEMS"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_CPP = os.path.join(ROOT, "Core", "Src", "pic.cpp")
OUT_H = os.path.join(ROOT, "Core", "Inc", "pic.h")
OUT_PREVIEW = os.path.join(ROOT, "tools", "logo-preview.png")


def s(v):
    """A logo coordinate (1/1 pixels, may be fractional) in supersampled pixels."""
    return int(round(v * SS))


def font(path, px):
    if not os.path.exists(path):
        sys.exit("gen_logo: %s not found (apt-get install fonts-dejavu-core)" % path)
    return ImageFont.truetype(path, s(px))


def draw_badge(d, x0, y0, size):
    """The emblem: a rounded navy square with a white Q. The Q's counter holds one
    display pixel, a red, a green and a blue sub-pixel bar side by side; the Q's tail
    is a white bar slanting out of the ring to the lower right."""
    d.rounded_rectangle([s(x0), s(y0), s(x0 + size) - 1, s(y0 + size) - 1],
                        radius=s(size * 0.22), fill=NAVY)
    cx, cy = x0 + size * 0.48, y0 + size * 0.48
    r_out, r_in = size * 0.31, size * 0.195
    d.ellipse([s(cx - r_out), s(cy - r_out), s(cx + r_out), s(cy + r_out)], fill=WHITE)
    d.ellipse([s(cx - r_in), s(cy - r_in), s(cx + r_in), s(cy + r_in)], fill=NAVY)
    # Tail: a bar at 45 degrees from inside the ring's lower right to past its edge,
    # with a navy keyline on both sides where it crosses the ring.
    k = 0.70710678
    def bar(a, b, half, fill):
        ax, ay = cx + a * k, cy + a * k
        bx, by = cx + b * k, cy + b * k
        pts = [(ax + half * k, ay - half * k), (bx + half * k, by - half * k),
               (bx - half * k, by + half * k), (ax - half * k, ay + half * k)]
        d.polygon([(s(px), s(py)) for px, py in pts], fill=fill)
    tail_half = size * 0.058
    bar(size * 0.13, size * 0.46, tail_half + size * 0.03, NAVY)
    bar(size * 0.15, size * 0.44, tail_half, WHITE)
    # The pixel in the counter: three bars with small gaps.
    sub_w, gap, sub_h = size * 0.062, size * 0.028, size * 0.20
    left = cx - (3 * sub_w + 2 * gap) / 2 - size * 0.02
    for i, colour in enumerate((SUB_R, SUB_G, SUB_B)):
        x = left + i * (sub_w + gap)
        d.rounded_rectangle([s(x), s(cy - sub_h / 2) - s(size * 0.02),
                             s(x + sub_w) - 1, s(cy + sub_h / 2) - s(size * 0.02) - 1],
                            radius=s(sub_w * 0.3), fill=colour)


def draw_text_spaced(d, x, y, text, fnt, fill, tracking):
    """Text with extra space (in 1/1 pixels) after each character."""
    pos = s(x)
    for ch in text:
        d.text((pos, s(y)), ch, font=fnt, fill=fill)
        pos += d.textlength(ch, font=fnt) + s(tracking)
    return pos / SS - tracking


def render():
    img = Image.new("RGB", (W * SS, H * SS), BACKGROUND)
    d = ImageDraw.Draw(img)

    badge = 80
    bx, by = 12, (H - badge) / 2
    draw_badge(d, bx, by, badge)

    # Wordmark: the largest size whose ink fits between the badge and the right margin;
    # word and tag line together are centred on the badge.
    tx = bx + badge + 14
    room = W - 12 - tx
    px = 64.0
    while True:
        word_font = font(FONT_BOLD, px)
        l, t, r, b = d.textbbox((0, 0), WORD, font=word_font)
        if (r - l) / SS <= room:
            break
        px -= 0.25
    tag_font = font(FONT_BOOK, 12)
    word_h = (b - t) / SS
    tag_l, tag_t, tag_r, tag_b = d.textbbox((0, 0), TAG, font=tag_font)
    tag_h = (tag_b - tag_t) / SS
    lead = 9
    block = word_h + lead + tag_h
    top = (H - block) / 2
    d.text((s(tx) - l, s(top) - t), WORD, font=word_font, fill=NAVY)
    word_w = (r - l) / SS
    # Tag line under the word, tracked out to span the word's width.
    plain = d.textlength(TAG, font=tag_font) / SS
    tracking = (word_w - plain - (tag_l / SS)) / (len(TAG) - 1)
    draw_text_spaced(d, tx - tag_l / SS, top + word_h + lead - tag_t / SS, TAG, tag_font,
                     TAGLINE, tracking)

    return img.reduce(SS)


def to_rgb565(img):
    """The RGB565 words of the picture, row-major, each channel rounded to nearest."""
    words = []
    px = img.load()
    for y in range(H):
        for x in range(W):
            r, g, b = px[x, y][:3]
            words.append(((r * 31 + 127) // 255) << 11 | ((g * 63 + 127) // 255) << 5
                         | ((b * 31 + 127) // 255))
    return words


def from_rgb565(words):
    """The picture as the panel shows it: RGB565 expanded back to 8 bits a channel."""
    img = Image.new("RGB", (W, H))
    img.putdata([(((w >> 11) & 31) * 255 // 31, ((w >> 5) & 63) * 255 // 63,
                  (w & 31) * 255 // 31) for w in words])
    return img


HEADER = """\
/* The quorvel logo, a {w} x {h} RGB565 picture (written by tools/gen_logo.py). */
#ifndef PANELDEMO_PIC_H
#define PANELDEMO_PIC_H

#define PIC_QUORVEL_W {w}
#define PIC_QUORVEL_H {h}

/* {w} x {h} pixels, row-major from the top-left, each an RGB565 word stored low byte first. */
extern const unsigned char gImage_quorvel[{n}];

#endif /* PANELDEMO_PIC_H */
"""


def write_sources(words):
    data = []
    for w in words:
        data += (w & 0xFF, w >> 8)
    assert len(data) == 2 * W * H
    lines = [
        "/* GENERATED FILE, do not edit: the quorvel logo, drawn by tools/gen_logo.py",
        "   (lettering in DejaVu Sans Bold and DejaVu Sans, from fonts-dejavu-core).",
        "   Regenerate with: /usr/bin/python3 tools/gen_logo.py",
        "   %d x %d pixels, row-major from the top-left, each an RGB565 word stored low"
        % (W, H),
        "   byte first. */",
        '#include "pic.h"',
        "",
        "const unsigned char gImage_quorvel[%d] = {" % len(data),
    ]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % v for v in data[i:i + 16]) + ",")
    lines.append("};")
    with open(OUT_CPP, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    with open(OUT_H, "w", newline="\n") as f:
        f.write(HEADER.format(w=W, h=H, n=len(data)))


def main():
    args = sys.argv[1:]
    strip_path = None
    if args[:1] == ["--strip"] and len(args) == 2:
        strip_path = args[1]
    elif args:
        sys.exit("usage: gen_logo.py [--strip PATH]")
    words = to_rgb565(render())
    write_sources(words)
    shown = from_rgb565(words)
    shown.save(OUT_PREVIEW, optimize=False)
    print("wrote %s, %s, %s" % (OUT_CPP, OUT_H, OUT_PREVIEW))
    if strip_path:
        # White page, blue title bar (rows 0..20), the picture 50 columns in.
        strip = Image.new("RGB", (480, 160), (255, 255, 255))
        ImageDraw.Draw(strip).rectangle([0, 0, 479, 20], fill=(0, 0, 255))
        strip.paste(shown, (50, 40))
        strip.save(strip_path, optimize=False)
        print("wrote %s" % strip_path)


if __name__ == "__main__":
    main()
