#!/usr/bin/env python3
"""Prints the X display's current pointer shape as "WIDTH HEIGHT HOTX HOTY OPAQUE" (OPAQUE: the
number of pixels with any alpha), read with the XFixes extension. Standard library only; exits 1
when the libraries or the display are missing."""
import ctypes
import ctypes.util
import sys


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    x11_name, fixes_name = ctypes.util.find_library("X11"), ctypes.util.find_library("Xfixes")
    if not x11_name or not fixes_name:
        sys.exit(1)
    x11, fixes = ctypes.CDLL(x11_name), ctypes.CDLL(fixes_name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit(1)
    image = fixes.XFixesGetCursorImage(display)
    if not image:
        sys.exit(1)
    c = image.contents
    opaque = sum(1 for i in range(c.width * c.height) if c.pixels[i] >> 24)
    print(c.width, c.height, c.xhot, c.yhot, opaque)


if __name__ == "__main__":
    main()
