#!/usr/bin/env python3
"""Writes SIZE bytes of one kind of test data to standard output, the same
bytes for the same kind, size and seed: for the speed comparison and the
byte-for-byte comparison of two velmo builds.

    make_data.py KIND SIZE [SEED]

Kinds: text, mixed, z80, lines, numbered, random, zeros, period17.
"""
import random
import sys

WORDS = ("the of and a to in is that it for on with as was disk sector track file "
         "catalogue loader basic Spectrum program memory screen border print "
         "poke peek data read restore machine code tape drive boot system "
         "number string variable line error report stop continue").split()


def text(rng, size):
    out = []
    n = 0
    while n < size:
        sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        sentence = sentence[0].upper() + sentence[1:] + rng.choice([". ", ", ", ".\r\n", "; "])
        out.append(sentence)
        n += len(sentence)
    return "".join(out).encode()[:size]


def z80(rng, size):
    # Opcodes with the skew of real code: loads, calls, jumps, and their
    # operands, addresses in a few pages, and a few table-like runs.
    common = [0x3E, 0x21, 0xCD, 0xC3, 0x18, 0x20, 0x28, 0x7E, 0x77, 0x23, 0x2B, 0xC9, 0xE5,
              0xE1, 0xD5, 0xD1, 0x11, 0x01, 0x10, 0xFE, 0xB7, 0xAF, 0x32, 0x3A, 0xED, 0xDD]
    out = bytearray()
    while len(out) < size:
        op = rng.choice(common) if rng.random() < 0.8 else rng.randrange(256)
        out.append(op)
        if op in (0x21, 0xCD, 0xC3, 0x11, 0x01, 0x32, 0x3A):
            out += bytes([rng.randrange(256), rng.choice([0x5B, 0x5C, 0x60, 0x61, 0x80, 0xC0])])
        elif op in (0x3E, 0x18, 0x20, 0x28, 0x10, 0xFE):
            out.append(rng.randrange(256) if rng.random() < 0.5 else rng.randrange(16))
        elif op == 0xED:
            out.append(rng.choice([0xB0, 0xB8, 0x52, 0x5A, 0x43, 0x4B]))
    return bytes(out[:size])


def lines_of(size, line):
    # Lines line(0), line(1), ... until there are size bytes.
    out = []
    n = 0
    while n < size:
        out.append(line(len(out)))
        n += len(out[-1])
    return "".join(out).encode()[:size]


def lines(rng, size):
    stock = [f"{rng.choice(WORDS).upper()} {rng.randrange(1000)}:{rng.choice(WORDS)}"
             for _ in range(40)]
    return lines_of(size, lambda k: f"{10 * (k + 1)} {rng.choice(stock)} {rng.choice(stock)}\r\n")


def numbered(rng, size):
    # 50-byte lines, each numbered, the rest of the line the same every time:
    # a log or listing, where nearly every byte is a long match 50 bytes back.
    rest = " ".join(WORDS)[:35]
    return lines_of(size, lambda k: f"LINE {k:07d} {rest}\r\n")


def mixed(rng, size):
    out = bytearray()
    makers = [text, z80, lines, lambda r, k: bytes(k), lambda r, k: r.randbytes(k)]
    while len(out) < size:
        k = rng.randint(256, 20000)
        out += rng.choice(makers)(rng, k)
    return bytes(out[:size])


def period17(rng, size):
    unit = rng.randbytes(17)
    return (unit * (size // 17 + 1))[:size]


KINDS = {
    "text": text,
    "mixed": mixed,
    "z80": z80,
    "lines": lines,
    "numbered": numbered,
    "random": lambda r, k: r.randbytes(k),
    "zeros": lambda r, k: bytes(k),
    "period17": period17,
}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) == 4 else 1)
    sys.stdout.buffer.write(KINDS[sys.argv[1]](rng, int(sys.argv[2])))


if __name__ == "__main__":
    main()
