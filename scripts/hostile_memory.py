#!/usr/bin/env python3
"""Peak memory of korvane-run on tiny hostile image files.

Writes files of at most 64 KB that announce huge images (headers alone,
data that ends early, data that cannot fill what the header promises, and
the densest valid files the formats allow), then runs

    /usr/bin/time -v korvane-run FILE out.bmp

on each (out.bmp a link to /dev/null, so a file that loads is also saved)
and prints the file's size, the exit status, the first line korvane-run
printed and the peak resident memory. The goal: no such file pushes the
resident memory above 256 MB at the default pixel limit.

    scripts/hostile_memory.py [KORVANE_RUN]   (default build/rel/korvane-run)

Not a test: nothing here asserts; it measures.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

KB = 1024


def zeros_deflated(raw_bytes, level=9):
    """zlib stream of raw_bytes zero bytes, made without holding them."""
    c = zlib.compressobj(level)
    out = []
    block = bytes(1 << 20)
    left = raw_bytes
    while left:
        n = min(left, len(block))
        out.append(c.compress(block[:n]))
        left -= n
    out.append(c.flush())
    return b"".join(out)


# ---- PNG -------------------------------------------------------------------
def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(w, h, depth=8, colour=0, interlace=0, idat=b"", end=True):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    if idat:
        data += png_chunk(b"IDAT", idat)
    if end:
        data += png_chunk(b"IEND", b"")
    return data


def truncated(data, size):
    return data[:size]


# ---- TGA -------------------------------------------------------------------
def tga(w, h, kind, body=b""):
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, w, h, 8, 0x20)
    return head + body


# ---- TIF -------------------------------------------------------------------
def tif(w, h, comp=1, strip=b"", count=None):
    """One-strip 8-bit gray TIFF; `count` is the strip byte count it states."""
    entries = []
    nent = 9
    ifd_at = 8
    data_at = ifd_at + 2 + nent * 12 + 4

    def entry(tag, typ, n, value):
        entries.append(struct.pack("<HHII", tag, typ, n, value))

    entry(256, 4, 1, w)
    entry(257, 4, 1, h)
    entry(258, 3, 1, 8)
    entry(259, 3, 1, comp)
    entry(262, 3, 1, 1)
    entry(273, 4, 1, data_at)
    entry(277, 3, 1, 1)
    entry(278, 4, 1, h)
    entry(279, 4, 1, len(strip) if count is None else count)
    return b"II*\x00" + struct.pack("<I", ifd_at) + struct.pack("<H", nent) + b"".join(entries) + \
        struct.pack("<I", 0) + strip


# ---- JPG -------------------------------------------------------------------
def jpg(w, h, sof=0xC0, scan_bytes=64):
    """Gray JPEG whose Huffman tables give every block two bits (DC 0, EOB)."""
    def seg(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    dqt = seg(0xDB, b"\x00" + bytes([1] * 64))
    sof_body = struct.pack(">BHHB", 8, h, w, 1) + b"\x01\x11\x00"
    one_code = bytes([1] + [0] * 15) + b"\x00"
    dht = seg(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    if sof == 0xC2:
        sos = seg(0xDA, b"\x01\x01\x00\x00\x00\x00")  # DC first scan
    else:
        sos = seg(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    return b"\xff\xd8" + dqt + seg(sof, sof_body) + dht + sos + bytes(scan_bytes) + b"\xff\xd9"


# ---- GIF -------------------------------------------------------------------
def gif(w, h, codes=b"\x02\x4c\x01\x00"):
    head = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + bytes(3 * 256)
    desc = b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    return head + desc + b"\x08" + codes


# ---- BMP -------------------------------------------------------------------
def bmp_rle8(w, h, stream):
    pal = bytes(4 * 256)
    off = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(stream), 0, 0, 256, 0)
    return b"BM" + struct.pack("<IHHI", off + len(stream), 0, 0, off) + info + pal + stream


def rle8_scattered(limit):
    """A run of 255 pixels on each row, then the end of the line: every run
    lands on a page of its own."""
    out = b""
    while len(out) + 4 <= limit - 2:
        out += b"\xff\x01\x00\x00"
    return out + b"\x00\x01"


# ---- PCX -------------------------------------------------------------------
def pcx(w, h, body=b""):
    head = bytearray(128)
    head[0:4] = b"\x0a\x05\x01\x08"
    struct.pack_into("<HHHH", head, 4, 0, 0, w - 1, h - 1)
    head[65] = 1
    struct.pack_into("<HH", head, 66, w + (w & 1), 1)
    return bytes(head) + body


def cases():
    yield "PNG 100 x 16777216, 6 KB of data", png(100, 16777216, idat=zeros_deflated(6_000_000), end=False)
    yield "PNG 65535 x 65535, 100 bytes of data", png(65535, 65535, idat=zeros_deflated(100_000), end=False)
    yield "PNG 32768 x 32768, 60 KB of data", truncated(png(32768, 32768, idat=zeros_deflated(62_000_000)), 60 * KB)
    yield "PNG 8192 x 8192 interlaced, data ends early", \
        truncated(png(8192, 8192, interlace=1, idat=zeros_deflated(66_000_000)), 63 * KB)
    yield "PNG 16384 x 4000, valid (densest deflate)", png(16384, 4000, idat=zeros_deflated(4000 * 16385))
    yield "PNG 4096 x 16000 2-bit gray, valid", png(4096, 16000, depth=2, idat=zeros_deflated(16000 * 1025))
    yield "PNG 4096 x 63000 2-bit gray, valid (loads 8-bit)", png(4096, 63000, depth=2, idat=zeros_deflated(63000 * 1025))
    yield "PNG 1 x 30000000, valid (rows widened to 16)", png(1, 30_000_000, idat=zeros_deflated(30_000_000 * 2))
    yield "TGA 65535 x 65535, header only", tga(65535, 65535, 3)
    yield "TGA 32768 x 32767, 1 KB of pixels", tga(32768, 32767, 3, bytes(KB))
    yield "TGA 32768 x 32767 run-length, 64 KB of packets", tga(32768, 32767, 11, b"\xff\x00" * (32 * KB - 16))
    yield "TGA 2048 x 2032 run-length, valid", tga(2048, 2032, 11, b"\xff\x00" * (2048 * 2032 // 128))
    yield "TIF 65535 x 65535, header only", tif(65535, 65535, strip=bytes(16))
    yield "TIF 32768 x 32767, 1 KB of a 1 GB strip", tif(32768, 32767, strip=bytes(KB), count=32768 * 32767)
    yield "TIF 32768 x 32767 deflate, data ends early", \
        truncated(tif(32768, 32767, comp=8, strip=zeros_deflated(64_000_000)), 63 * KB)
    yield "TIF 16384 x 4000 deflate, valid", tif(16384, 4000, comp=8, strip=zeros_deflated(16384 * 4000))
    yield "JPG 65500 x 16000 baseline, 64 bytes of data", jpg(65500, 16000)
    yield "JPG 65500 x 16000 progressive, 64 bytes of data", jpg(65500, 16000, sof=0xC2)
    yield "JPG 4096 x 4000, valid (two bits a block)", jpg(4096, 4000, scan_bytes=4096 * 4000 // 64 // 4)
    yield "GIF 65535 x 65535, header only", gif(65535, 65535)
    yield "GIF 32768 x 32767, code stream ends early", gif(32768, 32767)
    yield "BMP RLE8 16777216 x 96, 8 KB", bmp_rle8(16777216, 96, b"\xff\x01" * 4000 + b"\x00\x01")
    yield "BMP RLE8 16777216 x 64, end code at once", bmp_rle8(16777216, 64, b"\x00\x01")
    yield "BMP RLE8 32768 x 32767, one run on each row", bmp_rle8(32768, 32767, rle8_scattered(62 * KB))
    yield "PCX 65534 x 16384, 1 KB of data", pcx(65534, 16384, bytes(KB))


def peak_kb(stderr):
    for line in stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return -1


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    runner = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build", "rel", "korvane-run")
    env = dict(os.environ)
    env.pop("KORVANE_MAX_PIXELS", None)
    with tempfile.TemporaryDirectory(prefix="kv_hostile_") as d:
        os.symlink("/dev/null", os.path.join(d, "out.bmp"))
        print(f"{'file':52} {'bytes':>7} {'exit':>4} {'peak RSS':>10}  first message")
        worst = 0
        for n, (what, data) in enumerate(cases()):
            assert len(data) <= 64 * KB, (what, len(data))
            ext = what.split()[0].lower()
            name = os.path.join(d, f"f{n}.{ext}")
            with open(name, "wb") as f:
                f.write(data)
            r = subprocess.run(["/usr/bin/time", "-v", runner, name, os.path.join(d, "out.bmp")], env=env,
                               capture_output=True, text=True)
            lines = [ln for ln in r.stderr.splitlines() if ln.startswith("korvane-run:")]
            msg = lines[0].replace(name, "FILE") if lines else "(loaded and saved)"
            kb = peak_kb(r.stderr)
            worst = max(worst, kb)
            print(f"{what:52} {len(data):7} {r.returncode:4} {kb / 1024:8.1f} MB  {msg}")
        print(f"highest peak: {worst / 1024:.1f} MB")


if __name__ == "__main__":
    main()
