#!/usr/bin/env python3
"""Writes the small hand-made seed inputs of the fuzz targets into tests/fuzz/corpus/<name>/.

Every picture is built byte by byte here (a few pixels each), except the JPEGs, which GStreamer's
encoder makes from a test pattern. Run it again after changing it; files found by fuzzing live beside
these under their own names and are not touched.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(name, file, data):
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file), "wb") as f:
        f.write(data)


# --- text files -----------------------------------------------------------------------------------
SETTINGS = "[Video]\r\nSimulated=1\r\nDevice=USB Camera\r\n\r\n[Measure]\r\nScale=0.25\r\nNote=Größe ½ µm\r\n"
put("settings", "utf8.ini", SETTINGS.encode("utf-8"))
put("settings", "utf8_bom.ini", b"\xef\xbb\xbf" + SETTINGS.encode("utf-8"))
put("settings", "utf16le.ini", b"\xff\xfe" + SETTINGS.encode("utf-16-le"))
put("settings", "utf16be.ini", b"\xfe\xff" + SETTINGS.encode("utf-16-be"))
put("settings", "cp1252.ini", SETTINGS.replace("µ", "€").encode("cp1252"))
put("settings", "lone_cr_nul.ini", b"[A]\rx=1\r\n\r\n\r\n[B]\ny=2\x00[C]\r\nz=3\r\n")
put("settings", "meta_tags.htm",
    b'<html><head>\r\n<META NAME="INISECTION" CONTENT="Setup">\r\n'
    b'<META NAME="INIVALUE" CONTENT="ImageWidth=640">\r\n</head></html>\r\n')

put("string_list", "lines.txt", b"b\r\na\r\nc\r\na\r\n\r\nB\r\n" + "Ä\r\nä\r\n".encode("utf-8"))
put("string_list", "utf16.txt", b"\xff\xfe" + "one\ntwo\rthree\r\nthree\n".encode("utf-16-le"))
put("string_list", "cp1252.txt", "Müller\r\nMuller\r\nmüller\r\n".encode("cp1252"))

put("records", "measurements.csv",
    b'L,W,D,Q,Notes\n12.5,5.0,,2.50,first\n9.5,4.5,3.0,2.11,"a, b"\n'
    b'"7,5",3.5,--,2.14,"say ""hi"""\n,,,,\n 1 , 2 ,3\n"unclosed,4\n')
put("records", "one_column.csv", b"Length\n1\n2\n2\n10\n-3.5\nx\n")

put("graph_config", "saved.txt",
    b'PreallocFileSize=0,TempCaptureFileName=captemp.avi,CaptureFileName=capture.avi,DVResolution=0,'
    b'PixelFormat=6,"VCapSource=USB Camera",VComp=,'
    b'VCapModeMediaSubType=7DEB36E44F52CE119F530020AF0BA770,VCapModeWidth=640,VCapModeHeight=480,'
    b'VCapModeBits=24,FrameRate=10,VCompState=00FF10')
put("graph_config", "flags.txt",
    b'AutoSize=1,WantBitmaps=1,WantCapture=1,WantPreview=1,DoPreallocFile=1,UseTempFile=1,'
    b'PreallocFileSize=4294967295,"CaptureFileName=C:\\a b\\""q"".avi",DVResolution=9,PixelFormat=-1')
text = "VCapModeWidth=320,VCapModeHeight=240"
put("graph_config", "stream.bin", struct.pack("<I", len(text)) + text.encode("utf-16-le"))

SPECIMEN = ("[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.2\r\nMagnification=1\r\n"
            "LensFile=Simulated 640x480.cam\r\n\r\n[Picture]\r\nTitle=Russula\r\nNotes=two\\nlines\r\n"
            "NotesEscaped=1\r\n\r\n[Measurements]\r\n0=12.5,5.0,--,2.50,,,,\r\n"
            '1=9.5,4.5,3.0,2.11,#00FF00,,"x/y, w=1",\r\n2=L=12,5/W=5,0/D=3,5\r\n99=NAN,1E300,x,,,,,\r\n')
put("specimen", "specimen.cam", SPECIMEN.encode("utf-8"))
put("specimen", "old_cp1252.cam",
    "[Setup]\r\nImageWidth=99999\r\nImageHeight=-1\r\nCircleScaleFactor=0,4\r\n[Picture]\r\nNotes=Sporen ä\r\n"
    "[Measurements]\r\n0=L=12.5/W=5.0/D=3.0\r\n150=1,1,,,,,,\r\n".encode("cp1252"))
put("specimen", "utf16.cam", b"\xff\xfe" + SPECIMEN.encode("utf-16-le"))

LENS = "[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.2\r\nMagnification=1\r\n"
put("lens", "lens.cam", LENS.encode("ascii"))
put("lens", "old_comma.cam", b"[Setup]\r\nImageHeight=0\r\nImageWidth=-5\r\nCircleScaleFactor=0,4\r\n")
put("lens", "specimen_as_lens.cam", SPECIMEN.encode("utf-8"))
put("lens", "impossible_values.cam",
    b"[Setup]\r\nImageHeight=2147483647\r\nImageWidth=100000\r\nCircleScaleFactor=-0.4\r\nMagnification=1e308\r\n")
put("lens", "other_size.cam", b"[Setup]\r\nImageHeight=960\r\nImageWidth=1280\r\nCircleScaleFactor=abc\r\n")
put("specimen", "decimal_commas.cam",
    b"[Setup]\r\nCircleScaleFactor=0,2\r\nMagnification=-1\r\n[Measurements]\r\n0=12,5,5,0,--,2,50,,,,\r\n"
    b"1=10.0,4.0,1,2,note,x,,,\r\n2=12.5,5.0,3.2,2.50,a,b,,,\r\n3=L=1/W=2\r\n4=a/b\r\n")

for i, number in enumerate(["12.5", "-0,25", " 1E-5 ", "+7", "2147483648", "-2147483648", "1e4932",
                            "0.##E+0;(#0.0);zero", "#,##0.00", "%4.4d", "1.5E20", "."]):
    put("numbers", "n%02d.txt" % i, number.encode("utf-8"))


# --- pictures -------------------------------------------------------------------------------------
def bmp(width, height, bits, rows, palette=b"", compression=0):
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(image), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + info + palette + image


put("bmp", "rgb24_2x2.bmp", bmp(2, 2, 24, [b"\x00\x00\xff\x00\xff\x00\x00\x00", b"\xff\x00\x00\xff\xff\xff\x00\x00"]))
put("bmp", "pal8_3x2.bmp", bmp(3, 2, 8, [b"\x00\x01\x02\x00", b"\x02\x01\x00\x00"],
                               palette=b"\x00\x00\x00\x00\xff\xff\xff\x00\x00\x00\xff\x00"))
put("bmp", "rle8_4x2.bmp", bmp(4, 2, 8, [b"\x04\x01\x00\x00\x02\x00\x02\x01\x00\x01"],
                               palette=b"\x00\x00\x00\x00\xff\xff\xff\x00", compression=1))
put("bmp", "argb32_topdown.bmp", bmp(1, -2, 32, [b"\x10\x20\x30\xff", b"\x40\x50\x60\x80"]))
put("bmp", "mono_8x1.bmp", bmp(8, 1, 1, [b"\xa5\x00\x00\x00"], palette=b"\x00\x00\x00\x00\xff\xff\xff\x00"))
put("bmp", "rle4_4x2.bmp", bmp(4, 2, 4, [b"\x04\x12\x00\x00\x00\x03\x12\x30\x00\x00\x01"],
                               palette=b"\x00\x00\x00\x00\xff\xff\xff\x00\x00\x00\xff\x00\x00\xff\x00\x00",
                               compression=2))
put("bmp", "rle8_delta.bmp", bmp(4, 3, 8, [b"\x02\x01\x00\x02\x01\x01\x00\x00\x04\x01\x00\x01"],
                                 palette=b"\x00\x00\x00\x00\xff\xff\xff\x00", compression=1))
put("bmp", "bitfields16_2x1.bmp", bmp(2, 1, 16, [b"\x00\xf8\xe0\x07"], palette=struct.pack("<III", 0xF800, 0x07E0, 0x1F),
                                      compression=3))
put("bmp", "rows_cut.bmp", bmp(2, 2, 24, [b"\x00\x00\xff\x00\xff\x00\x00\x00", b"\xff\x00"]))
put("bmp", "os2_core_2x1.bmp",
    b"BM" + struct.pack("<IHHI", 14 + 12 + 6 + 8, 0, 0, 14 + 12 + 6) + struct.pack("<IHHHH", 12, 2, 1, 1, 8)
    + b"\x00\x00\x00\xff\xff\xff" + b"\x00\x01\x00\x00" + b"\x00\x00\x00\x00")


def lzw(indices, min_code_size):
    """A GIF LZW stream that sends a clear code often enough that codes never need to grow."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    size = min_code_size + 1
    codes = []
    for i, index in enumerate(indices):
        if i % ((1 << size) - end - 2) == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += size
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return bytes([min_code_size]) + blocks + b"\x00"


def gif(width, height, indices, palette, frames=1, transparent=False, interlaced=False):
    colours = len(palette) // 3
    depth = max(1, (colours - 1).bit_length())
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (depth - 1), 0, 0) + palette
    for _ in range(frames):
        if transparent or frames > 1:
            out += b"\x21\xf9\x04" + bytes([0x01 if transparent else 0]) + struct.pack("<H", 10) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0x40 if interlaced else 0)
        out += lzw(indices, max(2, depth))
    return out + b"\x3b"


put("gif", "2x2.gif", gif(2, 2, [0, 1, 1, 0], b"\x00\x00\x00\xff\xff\xff"))
put("gif", "4x4_transparent.gif", gif(4, 4, [i % 4 for i in range(16)],
                                      b"\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", transparent=True))
put("gif", "animated_interlaced.gif", gif(3, 5, [i % 2 for i in range(15)], b"\x10\x20\x30\xf0\xe0\xd0",
                                          frames=2, interlaced=True))
two = gif(2, 2, [0, 1, 1, 0], b"\x00\x00\x00\xff\xff\xff")
put("gif", "first_picture_cut.gif", two[: len(two) - 4])
put("gif", "comment_local_table.gif",
    b"GIF89a" + struct.pack("<HHBBB", 2, 1, 0, 0, 0) + b"\x21\xfe\x05hello\x00"
    + b"\x2c" + struct.pack("<HHHHB", 0, 0, 2, 1, 0x80) + b"\x00\x00\x00\xff\xff\xff" + lzw([0, 1], 2) + b"\x3b")


def png(width, height, colour_type, depth, rows, palette=None, interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                                           interlace))
    if palette:
        out += chunk(b"PLTE", palette)
    out += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows)))
    return out + chunk(b"IEND", b"")


put("png", "rgb_2x2.png", png(2, 2, 2, 8, [b"\xff\x00\x00\x00\xff\x00", b"\x00\x00\xff\xff\xff\xff"]))
put("png", "palette_3x1.png", png(3, 1, 3, 8, [b"\x00\x01\x02"], palette=b"\x00\x00\x00\x80\x80\x80\xff\xff\xff"))
put("png", "rgba16_1x2.png", png(1, 2, 6, 16, [b"\xff\xff\x00\x00\x80\x00\xff\xff", b"\x00\x00\x00\x00\x00\x00\x00\x00"]))
put("png", "gray_alpha_interlaced.png", png(2, 2, 4, 8, [b"\x10\xff\x20\x80", b"\x30\x00\x40\xff"], interlace=1))


def tiff(width, height, samples, bits, strips, big_endian=False, photometric=2, compression=1):
    """A TIFF with the pixel data in the given strips (each strip's bytes as they are stored)."""
    e = ">" if big_endian else "<"
    header_size = 8
    data = b"".join(strips)
    strip_offsets, at = [], header_size
    for s in strips:
        strip_offsets.append(at)
        at += len(s)
    extra = b""
    extra_at = at
    bits_value = bits
    if samples > 1:
        bits_value = extra_at
        extra += struct.pack(e + "H" * samples, *([bits] * samples))
    offsets_value = strip_offsets[0]
    counts_value = len(strips[0])
    if len(strips) > 1:
        offsets_value = extra_at + len(extra)
        extra += struct.pack(e + "I" * len(strips), *strip_offsets)
        counts_value = extra_at + len(extra)
        extra += struct.pack(e + "I" * len(strips), *[len(s) for s in strips])
    rows_per_strip = -(-height // len(strips))
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, samples, bits_value), (259, 3, 1, compression),
        (262, 3, 1, photometric), (273, 4, len(strips), offsets_value), (277, 3, 1, samples),
        (278, 4, 1, rows_per_strip), (279, 4, len(strips), counts_value), (284, 3, 1, 1),
    ]
    ifd_at = extra_at + len(extra)
    ifd = struct.pack(e + "H", len(entries))
    for tag, kind, count, value in entries:
        if kind == 3 and count == 1:
            field = struct.pack(e + "HH", value, 0) if not big_endian else struct.pack(e + "HH", value, 0)
        else:
            field = struct.pack(e + "I", value)
        ifd += struct.pack(e + "HHI", tag, kind, count) + field
    ifd += struct.pack(e + "I", 0)
    magic = b"MM\x00\x2a" if big_endian else b"II\x2a\x00"
    return magic + struct.pack(e + "I", ifd_at) + data + extra + ifd


def samples16(values, big_endian=False):
    return struct.pack((">" if big_endian else "<") + "H" * len(values), *values)


put("tiff", "rgb48_2x2.tif", tiff(2, 2, 3, 16, [samples16([255, 0, 0, 0, 255, 0, 0, 0, 255, 300, 128, 65535])]))
put("tiff", "rgb48_two_strips_be.tif",
    tiff(1, 2, 3, 16, [samples16([1, 2, 3], True), samples16([250, 251, 252], True)], big_endian=True))
put("tiff", "rgb24_2x1.tif", tiff(2, 1, 3, 8, [b"\xff\x00\x00\x00\xff\x00"]))
put("tiff", "gray8_packbits_4x1.tif", tiff(4, 1, 1, 8, [b"\xfd\x80"], photometric=1, compression=32773))
put("tiff", "rgb48_full_range_1x2.tif", tiff(1, 2, 3, 16, [samples16([65535, 257, 0]), samples16([32896, 0, 514])]))
put("tiff", "rgb48_strip_missing.tif", tiff(1, 2, 3, 16, [samples16([1, 2, 3]), b""]))


def jpeg(width, height, extra=""):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.jpg")
        subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "pattern=smpte", "!",
                        "video/x-raw,width=%d,height=%d%s" % (width, height, extra), "!", "jpegenc", "quality=50",
                        "!", "filesink", "location=" + path], check=True)
        with open(path, "rb") as f:
            return f.read()


small = jpeg(8, 8)
put("jpeg", "colour_8x8.jpg", small)
put("jpeg", "gray_16x8.jpg", jpeg(16, 8, ",format=GRAY8"))
put("jpeg", "truncated_8x8.jpg", small[: len(small) * 2 // 3])


def riff(kind, body):
    return kind + struct.pack("<I", len(body)) + body + (b"\x00" if len(body) % 2 else b"")


def avi(width, height, compression, frames):
    avih = struct.pack("<14I", 100000, 0, 0, 0x10, len(frames), 0, 1, 0, width, height, 0, 0, 0, 0)
    strh = b"vids" + compression + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, 10, 0, len(frames), 0,
                                               0xFFFFFFFF, 0, 0, 0, width, height)
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, compression if compression != b"DIB " else
                       b"\x00\x00\x00\x00", width * height * 3, 0, 0, 0, 0)
    hdrl = riff(b"LIST", b"hdrl" + riff(b"avih", avih) + riff(b"LIST", b"strl" + riff(b"strh", strh) +
                                                              riff(b"strf", strf)))
    movi = riff(b"LIST", b"movi" + b"".join(riff(b"00dc", f) for f in frames))
    index = riff(b"idx1", b"".join(struct.pack("<4sIII", b"00dc", 0x10, 4 + i * 8, len(f))
                                   for i, f in enumerate(frames)))
    return riff(b"RIFF", b"AVI " + hdrl + movi + index)


put("avi", "raw_2x2.avi", avi(2, 2, b"DIB ", [b"\x00\x00\xff\x00\xff\x00\x00\x00\xff\x00\x00\xff\xff\xff\x00\x00"]))
put("avi", "mjpg_8x8.avi", avi(8, 8, b"MJPG", [small, small]))
put("avi", "no_video.avi", riff(b"RIFF", b"AVI " + riff(b"LIST", b"hdrl" + riff(b"avih", b"\x00" * 56))))
print("corpus written to", ROOT, file=sys.stderr)
