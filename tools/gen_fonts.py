#!/usr/bin/python3
"""Generates the firmware's font tables: Core/Inc/font.h and Core/Src/font.cpp.

Tables and where their bitmaps come from (all Debian packages):

  asc2_1206  6x12 ASCII, one byte per row, bit 0 = leftmost pixel, bits 6 and 7 zero.
             Misc-Fixed 6x12 of xfonts-base (public domain), used as drawn.
  asc2_1608  8x16 ASCII, same layout with 8 columns.
             Misc-Fixed 7x14 of xfonts-base (public domain), one blank column on the
             left and one blank row on top, so every glyph keeps a margin in its cell.
  tfont16    16x16 GB2312 glyphs, rows of 2 bytes, bit 7 = leftmost pixel.
             The 16-pixel bitmap strike of WenQuanYi Zen Hei (fonts-wqy-zenhei, GPL-2
             with the font embedding exception, so the glyphs may be built into the
             firmware), used as drawn, all glyphs on one common baseline.
  tfont24    24x24, rows of 3 bytes; tfont32 32x32, rows of 4 bytes.
             WenQuanYi Micro Hei (fonts-wqy-microhei) rendered by FreeType through
             python3-pil, thresholded to one bit and centred in the cell.

tfont16 holds every Chinese character of the 16-pixel strings of tools/screen_text.txt,
then further common characters (EXTRA_16) up to 64 records. tfont24 and tfont32 hold
the characters of TFONT24_TEXT and TFONT32_TEXT in that order; every Chinese character
of the 24- and 32-pixel strings must be among them.

With --preview PATH the generator also writes an enlarged PNG of every table.
The output depends only on the font files, so each run writes the same bytes.
"""

import argparse
import gzip
import os
import sys

from PIL import Image, ImageDraw, ImageFont, PcfFontFile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

MISC_DIR = "/usr/share/fonts/X11/misc"
FONT_6X12 = os.path.join(MISC_DIR, "6x12.pcf.gz")
FONT_7X14 = os.path.join(MISC_DIR, "7x14.pcf.gz")
BITMAP_FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
OUTLINE_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

ASCII_FIRST, ASCII_LAST = 0x20, 0x7E

TFONT16_RECORDS = 64
TFONT24_TEXT = "深圳市中文测试"
TFONT32_TEXT = "字体测试"
# Characters that fill tfont16 after those the screens draw, taken in this order and
# skipping any already present.
EXTRA_16 = ("触摸校准成功失败请点击屏上的红绿蓝黄白黑色线按键复位清除返回确定设置时间日期版本"
            "电压温度速率")

# Outline rendering: pixel size per cell and the grey level (0..255) that becomes ink.
OUTLINE_PIXELS = {24: 22, 32: 30}
INK_THRESHOLD = 128


def die(msg):
    sys.stderr.write("gen_fonts: %s\n" % msg)
    sys.exit(1)


# ----------------------------------------------------------------------------- sources


def load_pcf(path, width, height):
    """Glyph images (mode '1', width x height) of 0x20..0x7E from a character-cell PCF font."""
    with gzip.open(path, "rb") as fp:
        font = PcfFontFile.PcfFontFile(fp)
    glyphs = {}
    for code in range(ASCII_FIRST, ASCII_LAST + 1):
        entry = font.glyph[code]
        if entry is None:
            die("%s has no glyph for 0x%02X" % (path, code))
        _, _, _, image = entry
        if image.size != (width, height):
            die("%s: glyph 0x%02X is %dx%d, expected %dx%d" % (path, code, *image.size, width, height))
        glyphs[code] = image.convert("1")
    return glyphs


def place(image, cell_w, cell_h, dx, dy):
    cell = Image.new("1", (cell_w, cell_h), 0)
    cell.paste(image, (dx, dy))
    if image.getbbox():
        x0, y0, x1, y1 = image.getbbox()
        if x0 + dx < 0 or y0 + dy < 0 or x1 + dx > cell_w or y1 + dy > cell_h:
            die("glyph does not fit its cell")
    return cell


def load_bitmap16(chars):
    """The font's own 16-pixel bitmaps, all shifted by one amount so that every glyph fits."""
    font = ImageFont.truetype(BITMAP_FONT, 16, index=0, layout_engine=ImageFont.Layout.BASIC)
    drawn = {}
    for ch in chars:
        canvas = Image.new("L", (16, 24), 0)
        draw = ImageDraw.Draw(canvas)
        draw.fontmode = "1"
        draw.text((0, 0), ch, font=font, fill=255)
        ink = canvas.point(lambda v: 255 if v >= 128 else 0).convert("1")
        if ink.getbbox() is None:
            die("the bitmap font draws nothing for %s" % ch)
        drawn[ch] = ink
    top = min(img.getbbox()[1] for img in drawn.values())
    bottom = max(img.getbbox()[3] for img in drawn.values())
    if bottom - top > 16:
        die("the 16-pixel glyphs span %d rows" % (bottom - top))
    return {ch: img.crop((0, top, 16, top + 16)) for ch, img in drawn.items()}


def render_outline(ch, cell):
    """One character of the outline font, thresholded to one bit and centred by its ink."""
    font = ImageFont.truetype(OUTLINE_FONT, OUTLINE_PIXELS[cell], index=0, layout_engine=ImageFont.Layout.BASIC)
    canvas = Image.new("L", (cell * 2, cell * 2), 0)
    ImageDraw.Draw(canvas).text((cell // 2, cell // 2), ch, font=font, fill=255)
    ink = canvas.point(lambda v: 255 if v >= INK_THRESHOLD else 0).convert("1")
    box = ink.getbbox()
    if box is None:
        die("the outline font draws nothing for %s" % ch)
    glyph = ink.crop(box)
    if glyph.width > cell or glyph.height > cell:
        die("%s is %dx%d, larger than its %d-pixel cell" % (ch, glyph.width, glyph.height, cell))
    return place(glyph, cell, cell, (cell - glyph.width) // 2, (cell - glyph.height) // 2)


# ----------------------------------------------------------------------------- tables


def screen_chars(path):
    """Chinese characters of tools/screen_text.txt per glyph size, first use first."""
    per_size = {16: [], 24: [], 32: []}
    with open(path, encoding="utf-8") as fp:
        for number, line in enumerate(fp, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 3 or fields[1] not in ("16", "24", "32"):
                die("%s:%d: expected NAME<TAB>16|24|32<TAB>TEXT" % (path, number))
            chars = per_size[int(fields[1])]
            for ch in fields[2]:
                if ord(ch) > 0x7F and ch not in chars:
                    chars.append(ch)
    return per_size


def gb2312(ch):
    code = ch.encode("gb2312")
    if len(code) != 2 or code[0] < 0xA1 or code[1] < 0xA1:
        die("%s is not a two-byte GB2312 character" % ch)
    return code


def lsb_rows(image):
    """One byte per row, bit 0 the leftmost pixel."""
    w, h = image.size
    return [sum(1 << x for x in range(w) if image.getpixel((x, y))) for y in range(h)]


def msb_rows(image):
    """Rows of width/8 bytes, bit 7 of each byte its leftmost pixel."""
    w, h = image.size
    out = []
    for y in range(h):
        for b in range(w // 8):
            out.append(sum(0x80 >> i for i in range(8) if image.getpixel((8 * b + i, y))))
    return out


def build_tables(text_path):
    per_size = screen_chars(text_path)

    small = {c: place(g, 6, 12, 0, 0) for c, g in load_pcf(FONT_6X12, 6, 12).items()}
    large = {c: place(g, 8, 16, 1, 1) for c, g in load_pcf(FONT_7X14, 7, 14).items()}

    chars16 = list(per_size[16])
    for ch in EXTRA_16:
        if len(chars16) == TFONT16_RECORDS:
            break
        if ch not in chars16:
            chars16.append(ch)
    if len(chars16) > TFONT16_RECORDS:
        die("the 16-pixel strings need %d characters, more than %d" % (len(chars16), TFONT16_RECORDS))
    if len(chars16) < TFONT16_RECORDS:
        die("EXTRA_16 is too short to fill %d records" % TFONT16_RECORDS)
    for size, fixed in ((24, TFONT24_TEXT), (32, TFONT32_TEXT)):
        missing = [c for c in per_size[size] if c not in fixed]
        if missing:
            die("the %d-pixel strings use %s, which the %d-pixel table lacks" % (size, "".join(missing), size))
        if len(set(fixed)) != len(fixed):
            die("the %d-pixel table lists a character twice" % size)

    bitmaps16 = load_bitmap16(chars16)
    return {
        "asc2_1206": [(c, small[c]) for c in range(ASCII_FIRST, ASCII_LAST + 1)],
        "asc2_1608": [(c, large[c]) for c in range(ASCII_FIRST, ASCII_LAST + 1)],
        "tfont16": [(c, bitmaps16[c]) for c in chars16],
        "tfont24": [(c, render_outline(c, 24)) for c in TFONT24_TEXT],
        "tfont32": [(c, render_outline(c, 32)) for c in TFONT32_TEXT],
    }


# ----------------------------------------------------------------------------- output

GENERATED = "Generated by tools/gen_fonts.py; do not edit."


def ascii_name(code):
    ch = chr(code)
    if ch == " ":
        return "space"
    if ch == "\\":
        return "backslash"
    if ch == "'":
        return "apostrophe"
    return "'%s'" % ch


def art(image, y):
    return "".join("#" if image.getpixel((x, y)) else "." for x in range(image.width))


def write_header(path):
    text = """/* Font tables of the text operations. %s */
#ifndef PANELDEMO_FONT_H
#define PANELDEMO_FONT_H

/* ASCII: one glyph per printable character 0x20 (space) to 0x7E (tilde), glyph i being
   character 0x20 + i. One byte per pixel row, top row first; bit 0 is the leftmost pixel.
   The glyphs carry their own spacing, so cells are drawn edge to edge. */
#define ASC2_GLYPHS 95

extern const unsigned char asc2_1206[ASC2_GLYPHS][12]; /* 6 x 12, bits 0..5 used, 6 and 7 zero */
extern const unsigned char asc2_1608[ASC2_GLYPHS][16]; /* 8 x 16 */

/* GB2312 glyphs: Index holds the character's two bytes as they stand in a string; Msk
   the bitmap, rows top to bottom, each row size/8 bytes from left to right, bit 7 of a
   byte its leftmost pixel. Only the characters the screens need are present; a lookup
   scans the whole table. */
typedef struct
{
  unsigned char Index[2];
  char Msk[32];
} typFNT_GB16;

typedef struct
{
  unsigned char Index[2];
  char Msk[72];
} typFNT_GB24;

typedef struct
{
  unsigned char Index[2];
  char Msk[128];
} typFNT_GB32;

#define TFONT16_RECORDS %d
#define TFONT24_RECORDS %d
#define TFONT32_RECORDS %d

extern const typFNT_GB16 tfont16[TFONT16_RECORDS];
extern const typFNT_GB24 tfont24[TFONT24_RECORDS];
extern const typFNT_GB32 tfont32[TFONT32_RECORDS];

#endif
""" % (GENERATED, TFONT16_RECORDS, len(TFONT24_TEXT), len(TFONT32_TEXT))
    write(path, text)


def ascii_table(name, rows_per_glyph, glyphs):
    lines = ["const unsigned char %s[ASC2_GLYPHS][%d] = {" % (name, rows_per_glyph)]
    for code, image in glyphs:
        data = ", ".join("0x%02X" % b for b in lsb_rows(image))
        lines.append("    /* 0x%02X %s */" % (code, ascii_name(code)))
        lines.append("    {%s}," % data)
    lines.append("};")
    return lines


def gb_table(name, type_name, count, glyphs, cell):
    lines = ["const %s %s[%s] = {" % (type_name, name, count)]
    per_row = cell // 8
    for ch, image in glyphs:
        code = gb2312(ch)
        data = msb_rows(image)
        lines.append("    {{0x%02X, 0x%02X}, /* %s */" % (code[0], code[1], ch))
        lines.append("     {")
        for y in range(cell):
            row = ", ".join("'\\x%02x'" % b for b in data[y * per_row:(y + 1) * per_row])
            lines.append("         %s, /* %s */" % (row, art(image, y)))
        lines.append("     }},")
    lines.append("};")
    return lines


def write_source(path, tables):
    lines = [
        "/* Font tables of the text operations. %s" % GENERATED,
        "",
        "   ASCII 6x12 and the 7x14 drawings of the 8x16 table: Misc-Fixed fonts of the X11",
        "   misc fonts (public domain). 16x16 Chinese: the 16-pixel bitmaps of WenQuanYi Zen Hei. 24x24 and 32x32",
        "   Chinese: WenQuanYi Micro Hei, rendered to one bit per pixel. */",
        '#include "font.h"',
        "",
    ]
    lines += ascii_table("asc2_1206", 12, tables["asc2_1206"])
    lines.append("")
    lines += ascii_table("asc2_1608", 16, tables["asc2_1608"])
    lines.append("")
    lines += gb_table("tfont16", "typFNT_GB16", "TFONT16_RECORDS", tables["tfont16"], 16)
    lines.append("")
    lines += gb_table("tfont24", "typFNT_GB24", "TFONT24_RECORDS", tables["tfont24"], 24)
    lines.append("")
    lines += gb_table("tfont32", "typFNT_GB32", "TFONT32_RECORDS", tables["tfont32"], 32)
    write(path, "\n".join(lines) + "\n")


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as fp:
        fp.write(text)


def write_preview(path, tables):
    """Every table enlarged, one section per table, glyph cells on a grey grid."""
    scale, gap, per_line = 4, 2, 32
    sections = []
    for name in ("asc2_1206", "asc2_1608", "tfont16", "tfont24", "tfont32"):
        glyphs = [img for _, img in tables[name]]
        w, h = glyphs[0].size
        cols = min(per_line, len(glyphs))
        rows = (len(glyphs) + cols - 1) // cols
        sheet = Image.new("L", (cols * (w * scale + gap) + gap, rows * (h * scale + gap) + gap), 160)
        for i, img in enumerate(glyphs):
            cell = img.convert("L").point(lambda v: 0 if v else 255).resize((w * scale, h * scale), Image.NEAREST)
            sheet.paste(cell, (gap + (i % cols) * (w * scale + gap), gap + (i // cols) * (h * scale + gap)))
        sections.append(sheet)
    width = max(s.width for s in sections)
    out = Image.new("L", (width, sum(s.height + 12 for s in sections)), 255)
    y = 0
    for s in sections:
        out.paste(s, (0, y))
        y += s.height + 12
    out.save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--text", default=os.path.join(ROOT, "tools", "screen_text.txt"))
    parser.add_argument("--header", default=os.path.join(ROOT, "Core", "Inc", "font.h"))
    parser.add_argument("--source", default=os.path.join(ROOT, "Core", "Src", "font.cpp"))
    parser.add_argument("--preview", help="also write an enlarged PNG of every table")
    args = parser.parse_args()

    tables = build_tables(args.text)
    write_header(args.header)
    write_source(args.source, tables)
    if args.preview:
        write_preview(args.preview, tables)


if __name__ == "__main__":
    main()
