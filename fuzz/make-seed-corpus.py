#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into corpus/: small made-up transfers of
the kinds the instrument sends, and of the kinds a bad line or a hostile
sender could. Each file is one fuzzer input (see FuzzInput.h): a repeat byte,
the number of chunk-size bytes, the sizes, then the stream. Inputs that the
fuzzer once broke on are added to corpus/ beside these and kept."""

from pathlib import Path

FS, SUB, CRLF = b"\x1c", b"\x1a", b"\r\n"
MORE, LAST = SUB + FS + CRLF, SUB + CRLF
SIGNATURE = b"\x02\x38\x0b\x08"
ONCE = 0x00


def size(n):
    """The chunk-size byte for n bytes: below 0xE0 a byte b means b + 1."""
    return n - 1 if n <= 0xE0 else 0xDF + n // 128


def lines(*texts, brk=CRLF):
    return b"".join(t + brk for t in texts)


def multi_file(*parts, brk=CRLF):
    """FS, a break, then the parts: each ends in SUB FS but the last in SUB."""
    out = FS + brk
    for i, part in enumerate(parts):
        out += lines(*part, brk=brk) + SUB + (FS if i + 1 < len(parts) else b"") + brk
    return out


def seed(name, stream, sizes=(), repeat=ONCE):
    data = bytes([repeat, len(sizes)] + [size(n) for n in sizes]) + stream
    (Path(__file__).parent / "corpus" / name).write_bytes(data)


readings = lines(*(b" %2d  %5.3f  %6.2f" % (i, i * 0.0371, i * 13.05) for i in range(1, 41)))
two_parts = multi_file([b"RUN01", b"ABC123", b"1.5", b"2.5", b"END"],
                       [b"XYZ", b"DEF456", b"7.0", b"8.0", b"END"])

seed("plain-dump", lines(b"LM417 RUN 0042", b"Sample  Abs    Conc") + readings + lines(b"END"),
     sizes=(7, 64, 1))
seed("multi-file-one-chunk", two_parts)
# Byte by byte: one chunk ends between the SUB and the FS of the marker line.
seed("multi-file-byte-by-byte", two_parts, sizes=(1,))
seed("multi-file-three-parts",
     multi_file([b"CAL", b"ABS405", b"0.112", b"0.224"], [b"X", b"ABS520", b"0.310"],
                [b"Y", b"ABS600", b"0.402", b"0.515", b"0.627"]), sizes=(64, 7))
seed("signature-after-junk", b"xy" + SIGNATURE + lines(b"HDR 417 V1") + readings,
     sizes=(7, 64))
seed("nul-bytes", b"\x00A\x00B\x00\x00C\r\n\x00\x00\x00\r\nD", sizes=(1, 64))
seed("nul-bytes-multi-file",
     b"\x00" + two_parts[:30] + b"\x00" + two_parts[30:] + b"\x00", sizes=(1, 64))
seed("hostile-names",
     multi_file([b"../../x", b"1", b"END"], [b"A", b"../../x", b"1"], [b"B", b"/tmp/x", b"2"], [b"C", b"\x01\x02ab\x7f", b"3"],
                [b"D", b"\xe9t\xe9\xff\x80", b"4"], [b"E", b"..", b"5"], [b"F", b".", b"6"],
                [b"G", b"......", b"7"], [b"H", b"", b"8"], [b"I", b"File0", b"9"],
                [b"J", b"../", b"10"]),
     sizes=(64, 4096))
# The first part takes its name from the line after FS, every later one
# from its second line.
seed("dot-names", multi_file([b"..", b"0", b"END"],
                             *([bytes([65 + n]), b"." * n, b"%d" % n] for n in range(1, 7))))
# A marker at view line 0, 1 or 2 copies nothing; markers with more on their
# line are no markers; a last-part line before a more-parts line.
seed("odd-markers",
     FS + CRLF + MORE + b"A" + CRLF + MORE + lines(b"B", b"C", b"D") + SUB + b" " + CRLF +
     b"\x1ax" + CRLF + lines(b"sub", b"E", b"F") + LAST + lines(b"G", b"H", b"I") + MORE,
     sizes=(7,))
cr_only = multi_file([b"RUN03", b"CRONLY", b"1.1", b"END"], [b"Z", b"CR2", b"2.2", b"END"],
                     brk=b"\r")
seed("cr-only-breaks", cr_only, sizes=(64,))
seed("lf-only-breaks", cr_only.replace(b"\r", b"\n"), sizes=(7,))
seed("mixed-breaks", two_parts.replace(b"\r\n", b"\r", 3).replace(b"\r\n", b"\n\r"), sizes=(3, 5))
# Repeated up to the fuzzer's limit, these go past the trim threshold.
seed("long-line", b"L" * 1500, sizes=(4096,), repeat=0xFF)
seed("long-dump", readings, sizes=(4096, 1024), repeat=0xF8)
seed("sub-fs-flood", (SUB + FS + SUB) * 100, sizes=(4096, 64), repeat=0xF8)
seed("nul-flood", b"\x00" * 2000, sizes=(4096,), repeat=0xF4)
# Six Latin-1 bytes make a twelve-byte file name, and its second part in one
# transfer adds "-2".
seed("latin1-name-twice", multi_file([b"\xe9" * 6, b"1"], [b"X", b"\xe9" * 6, b"2"]), sizes=(5,))
# Every chunking gives the same part files. Cut after each SUB, after the NUL
# and the FS that follow one, and between the last SUB's CR and LF.
runs = multi_file([b"T1", b"RUN07", b"4.5"], [b"T2", b"RUN08", b"5.5"],
                  [b"T3", b"RUN09", b"6.5"])
seed("chunking-cut-markers", runs.replace(SUB + FS, SUB + b"\x00" + FS, 1), sizes=(1, 1, 8))
# The last byte is a lone SUB, which only the quiet line decides.
seed("chunking-ends-in-lone-sub", runs[:-2], sizes=(5, 2))
# Names that are one once cleaned, in one transfer: A_B, A_B-2, A_B-2-2, A_B-3, A_B-4.
seed("chunking-colliding-names",
     multi_file([b"A/B", b"1"], [b"X", b"A_B", b"2"], [b"X", b"A_B-2", b"3"], [b"X", b"A/B", b"4"],
                [b"X", b"A\x01B", b"5"]), sizes=(2,))
# Line noise: a SUB inside a data line, a SUB at a line's start with text
# after it, a more-parts marker glued to the title line, a prompt right after
# the last SUB and a second transfer behind it, each cut right after a SUB.
seed("noise-sub-inside-a-line",
     FS + CRLF + b"ABC123\r\n1.5\x1a2\r\nEND\r\n\x1a\x1c\r\nXYZ\r\nNAME2\r\n7.0\r\nEND\r\n\x1a",
     sizes=(19, 1))
seed("noise-sub-at-a-line-start",
     FS + CRLF + b"NAME\r\n1.0\r\n\x1a5.0\r\nEND\r\n\x1a\x1c\r\nT\r\nNEXT\r\n2\r\nEND\r\n\x1a",
     sizes=(18, 1))
seed("noise-glued-markers",
     FS + CRLF + b"AAA\r\n1\r\nEND\r\n\x1a\x1cTITLE\r\nBBB\r\n2\r\nEND\r\n\x1a X\r\n", sizes=(18, 2))
seed("noise-prompt-after-last-sub", runs[:-2] + b"READY\r\n" + runs,
     sizes=(len(runs) - 2, 3))
