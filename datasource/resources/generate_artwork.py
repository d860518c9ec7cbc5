#!/usr/bin/env python3
"""Generates the control panel's artwork as Windows bitmap, icon and cursor files: the nine
language buttons (102 x 58, yellow, each with its language's own name), the world map of the
Language page, the scanner picture of the Information page, the dialog icons, the language and
zoom cursors and the default preview picture "default.src". Everything is drawn here from
shapes and the small glyph set below, so the files can be rebuilt and reviewed as text.

Run:  python3 generate_artwork.py   (writes next to this script; no packages needed)"""
import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

# --- glyphs -------------------------------------------------------------------------------
# Latin letters 5 x 9 (rows 7 and 8 are the descender), CJK characters 16 x 16.
LATIN = {
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####.", ".....", "....."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####", ".....", "....."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#....", ".....", "....."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#", ".....", "....."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####.", ".....", "....."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."],
    "c": [".....", ".....", ".####", "#....", "#....", "#....", ".####", ".....", "....."],
    "ç": [".....", ".....", ".####", "#....", "#....", "#....", ".####", "..#..", ".##.."],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", ".....", "....."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."],
    "ñ": [".##.#", "#.##.", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##.", ".....", "....."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."],
}
CJK = {
    "中": ["................", ".......#........", ".......#........", ".#############..",
          ".#.....#.....#..", ".#.....#.....#..", ".#.....#.....#..", ".#.....#.....#..",
          ".#############..", ".......#........", ".......#........", ".......#........",
          ".......#........", ".......#........", ".......#........", "................"],
    "文": ["................", ".......#........", "........#.......", ".##############.",
          "....#.......#...", "....#.......#...", ".....#.....#....", "......#...#.....",
          ".......#.#......", "........#.......", ".......#.#......", "......#...#.....",
          "....##.....##...", "..##.........##.", "................", "................"],
    "日": ["................", "...##########...", "...#........#...", "...#........#...",
          "...#........#...", "...#........#...", "...#........#...", "...##########...",
          "...#........#...", "...#........#...", "...#........#...", "...#........#...",
          "...#........#...", "...##########...", "................", "................"],
    "本": ["................", ".......#........", ".......#........", ".##############.",
          ".......#........", "......###.......", ".....#.#.#......", "....#..#..#.....",
          "...#...#...#....", "..#....#....#...", ".#.....#.....#..", "....#######.....",
          ".......#........", ".......#........", ".......#........", "................"],
    "語": ["..#.............", "...#....########", "######.....#....", "...........#....",
          ".####....######.", "...........#..#.", ".####......#..#.", "........########",
          ".####...........", ".#..#....######.", ".#..#....#....#.", ".#..#....#....#.",
          ".####....#....#.", ".........######.", "................", "................"],
    "体": ["................", "...#......#.....", "..#.......#.....", ".##..###########",
          "#.#.......#.....", "..#......###....", "..#.....#.#.#...", "..#....#..#..#..",
          "..#...#...#...#.", "..#..#....#....#", "..#.....#####...", "..#.......#.....",
          "..#.......#.....", "..#.......#.....", "..#.......#.....", "................"],
    "简": ["..#.......#.....", ".#####...######.", "#..#....#..#....", "...#.......#....",
          "..#.............", ".#..##########..", ".#...........#..", ".#...######..#..",
          ".#...#....#..#..", ".#...######..#..", ".#...#....#..#..", ".#...######..#..",
          ".#...........#..", ".#...........#..", ".#.........###..", "................"],
    "繁": [".#........#.....", ".######...#.....", "#.........######", ".######..#...#..",
          ".#.#..#..#...#..", "########..#.#...", ".#..#.#....#....", ".######...#.#...",
          "......#..#...##.", "......##........", ".....#...#......", "...#######......",
          ".......#........", "...#...#...#....", "..#....#....#...", ".#...###.....#.."],
    "體": [".#####.....##...", ".#...#..########", ".#.###..#.#..#.#", "#######.########",
          "#.....#.#.#..#.#", "#.###.#.########", "#.#.#.#.........", "#.###.#..######.",
          "#.#.#.#..#....#.", "#.###.#..######.", "#.#...#...#..#..", "#.#...#..#....#.",
          "#.#..##.########", "................", "................", "................"],
}

# --- images -------------------------------------------------------------------------------


class Image:
    def __init__(self, width, height, colour=(255, 255, 255)):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.pixels[y][x] = colour

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dy in range(width):
                for dx in range(width):
                    self.put(x + dx - width // 2, y + dy - width // 2, colour)

    def text(self, x, y, text, colour, bold=True):
        for ch in text:
            if ch in CJK:
                rows, advance = CJK[ch], 17
            elif ch in LATIN:
                rows, advance = LATIN[ch], 7
            else:
                x += 5
                continue
            for r, row in enumerate(rows):
                for c, bit in enumerate(row):
                    if bit == "#":
                        self.put(x + c, y + r, colour)
                        if bold and ch in LATIN:
                            self.put(x + c + 1, y + r, colour)
            x += advance

    @staticmethod
    def text_width(text):
        width = 0
        for ch in text:
            width += 17 if ch in CJK else 7 if ch in LATIN else 5
        return width - 1


def bmp_bytes(image, pels_per_metre=3780):
    stride = (image.width * 3 + 3) // 4 * 4
    rows = []
    for y in range(image.height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for r, g, b in image.pixels[y]:
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, 24, 0, len(pixels),
                       pels_per_metre, pels_per_metre, 0, 0)
    header = struct.pack("<HIHHI", 0x4D42, 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def icon_bytes(image, transparent, cursor_hotspot=None):
    """32-bit icon or cursor (with alpha) of a square image; `transparent` pixels are clear."""
    size = image.width
    xor = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for y in range(size - 1, -1, -1):
        bits = 0
        row_mask = bytearray(mask_stride)
        for x in range(size):
            colour = image.pixels[y][x]
            clear = colour == transparent
            r, g, b = colour
            xor += bytes((b, g, r, 0 if clear else 255))
            if clear:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
        del bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0,
                       0, 0)
    body = info + bytes(xor) + bytes(mask)
    kind = 2 if cursor_hotspot else 1
    planes_or_x, bits_or_y = cursor_hotspot if cursor_hotspot else (1, 32)
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, planes_or_x, bits_or_y,
                        len(body), 6 + 16)
    return directory + entry + body


# --- artwork ------------------------------------------------------------------------------

LANGUAGES = [  # (resource, file, the language's own name)
    (185, "lang_english.bmp", "English"),
    (697, "lang_french.bmp", "Français"),
    (698, "lang_spanish.bmp", "Español"),
    (696, "lang_italian.bmp", "Italiano"),
    (695, "lang_german.bmp", "Deutsch"),
    (692, "lang_chinese_traditional.bmp", "繁體中文"),
    (693, "lang_chinese_simplified.bmp", "简体中文"),
    (694, "lang_japanese.bmp", "日本語"),
    (205, "lang_dutch.bmp", "Nederlands"),
]


def language_button(name):
    img = Image(102, 58, (0, 0, 0))
    img.fill(1, 1, 101, 57, (255, 214, 0))             # yellow face inside a black edge
    img.fill(1, 1, 101, 3, (255, 246, 160))            # light top bevel
    img.fill(1, 1, 3, 57, (255, 246, 160))             # light left bevel
    img.fill(1, 55, 101, 57, (176, 128, 0))            # dark bottom bevel
    img.fill(99, 1, 101, 57, (176, 128, 0))            # dark right bevel
    cjk = any(ch in CJK for ch in name)
    height = 16 if cjk else 9
    x = (102 - Image.text_width(name)) // 2
    y = (58 - height) // 2 + (0 if cjk else 1)
    img.text(x, y, name, (32, 24, 0))
    return img


def world_map():
    ocean, land, grid = (40, 110, 190), (90, 170, 80), (90, 150, 215)
    img = Image(298, 156, ocean)
    for lon in range(0, 298, 298 // 12):
        img.line(lon, 0, lon, 155, grid)
    for lat in range(0, 156, 156 // 6):
        img.line(0, lat, 297, lat, grid)
    # Continents as overlapping ovals, placed on an equirectangular grid.
    blobs = [
        (60, 40, 34, 20), (75, 62, 14, 12), (48, 30, 20, 12),          # North America
        (95, 100, 14, 26), (100, 85, 16, 12),                           # South America
        (150, 38, 14, 10), (140, 30, 8, 8),                             # Europe
        (155, 80, 20, 26), (165, 64, 18, 10),                           # Africa
        (200, 40, 44, 20), (225, 58, 22, 14), (240, 30, 28, 12),        # Asia
        (250, 110, 18, 10),                                             # Australia
        (150, 150, 120, 6),                                             # Antarctica
    ]
    for cx, cy, rx, ry in blobs:
        img.ellipse(cx, cy, rx, ry, land)
    return img


def scanner_picture():
    img = Image(165, 114, (236, 236, 236))
    img.fill(10, 40, 155, 96, (90, 96, 104))           # body
    img.fill(12, 42, 153, 60, (120, 128, 138))         # top cover
    img.fill(20, 50, 145, 54, (30, 30, 34))            # feed slot
    img.fill(60, 24, 105, 52, (250, 250, 245))         # a card going in
    img.fill(64, 28, 100, 31, (150, 150, 160))
    img.fill(64, 34, 92, 36, (150, 150, 160))
    img.ellipse(140, 80, 4, 4, (60, 220, 90))          # power light
    img.fill(14, 96, 40, 100, (50, 50, 56))            # feet
    img.fill(125, 96, 151, 100, (50, 50, 56))
    return img


def calibration_icon():
    img = Image(32, 32, (255, 0, 255))
    img.fill(3, 7, 29, 25, (40, 40, 40))
    img.fill(4, 8, 28, 24, (255, 255, 255))
    img.fill(4, 8, 16, 24, (20, 20, 20))               # black and white card halves
    img.line(14, 18, 18, 22, (0, 170, 0), 3)
    img.line(18, 22, 27, 10, (0, 170, 0), 3)           # check mark
    return img


def progress_icon():
    img = Image(32, 32, (255, 0, 255))
    img.fill(3, 16, 29, 27, (90, 96, 104))
    img.fill(5, 18, 27, 20, (30, 30, 34))
    img.fill(11, 3, 21, 19, (250, 250, 245))
    img.line(16, 5, 16, 14, (0, 90, 200), 2)
    img.line(12, 10, 16, 14, (0, 90, 200), 2)
    img.line(20, 10, 16, 14, (0, 90, 200), 2)
    return img


def hand_cursor():
    img = Image(32, 32, (255, 0, 255))
    outline, fill = (0, 0, 0), (255, 255, 255)
    img.fill(9, 1, 14, 20, outline)                    # pointing finger
    img.fill(10, 2, 13, 20, fill)
    img.fill(9, 11, 26, 27, outline)                   # palm
    img.fill(10, 12, 25, 26, fill)
    for x in (15, 19):
        img.line(x, 12, x, 17, outline)
    img.fill(5, 15, 10, 22, outline)                   # thumb
    img.fill(6, 16, 10, 21, fill)
    return img


def zoom_cursor():
    img = Image(32, 32, (255, 0, 255))
    img.ellipse(12, 12, 10, 10, (0, 0, 0))
    img.ellipse(12, 12, 8, 8, (255, 255, 255))
    img.line(12, 7, 12, 17, (0, 0, 0), 2)
    img.line(7, 12, 17, 12, (0, 0, 0), 2)
    img.line(19, 19, 29, 29, (0, 0, 0), 4)
    return img


def default_preview():
    """A 4.17 x 10 inch feed area at 50 dpi: a soft gray field with a blank business card."""
    img = Image(208, 500)
    for y in range(500):
        level = 236 - y * 40 // 500
        img.fill(0, y, 208, y + 1, (level, level, level + 4))
    img.fill(4, 4, 4 + 175, 4 + 110, (255, 255, 250))  # 3.5 x 2.2 inches
    img.fill(14, 16, 100, 22, (170, 170, 180))
    img.fill(14, 30, 80, 34, (200, 200, 210))
    img.fill(14, 40, 90, 44, (200, 200, 210))
    return img


def main():
    files = {}
    for resource, name, label in LANGUAGES:
        files[name] = (resource, bmp_bytes(language_button(label)))
    files["world_map.bmp"] = (194, bmp_bytes(world_map()))
    files["scanner.bmp"] = (213, bmp_bytes(scanner_picture()))
    files["calibration.ico"] = (178, icon_bytes(calibration_icon(), (255, 0, 255)))
    files["progress.ico"] = (168, icon_bytes(progress_icon(), (255, 0, 255)))
    files["language_hand.cur"] = (184, icon_bytes(hand_cursor(), (255, 0, 255), (11, 1)))
    files["zoom.cur"] = (893, icon_bytes(zoom_cursor(), (255, 0, 255), (12, 12)))
    files["default.src"] = (0, bmp_bytes(default_preview(), pels_per_metre=1969))
    manifest = ["# resource id, file (generated by generate_artwork.py; 0: a file of the data folder)"]
    for name, (resource, data) in sorted(files.items(), key=lambda item: item[1][0]):
        (HERE / name).write_bytes(data)
        manifest.append(f"{resource} {name}")
    (HERE / "artwork.list").write_text("\n".join(manifest) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
