#!/usr/bin/env python3
"""Computes the reference values of cipher_test.cc and integrity_test.cc.

It works from the written formulas alone, not from the C++ code, so the
tests compare two independent implementations:
  generator: state := (state * 0xFD43FD + 0xC39EC3) mod 2^24; a reset with
  the single s sets state := (b + (b >> 24)) mod 2^24 for the IEEE bits b of
  s and steps once; a re-seed with n mixes the upper 32 bits h of the double
  n: (((h & 0xFFFF) << 8) ^ ((h >> 8) & 0xFFFF00)) | (state & 0xFF0000FF);
  the key byte is state >> 16.
  check text: chunk 5, moduli 31 and 65521 for the time text; block 64,
  moduli 4093 and 65521, byte addend 7 and end-of-file byte 0 for the file.
Run: python3 reference_values.py
"""
import struct

M = 1 << 24


def step(s):
    return (s * 0xFD43FD + 0xC39EC3) % M


def reset(seed):
    b = struct.unpack('<I', struct.pack('<f', seed))[0]
    return step((b + (b >> 24)) % M)


def reseed(s, n):
    h = struct.unpack('<Q', struct.pack('<d', float(n)))[0] >> 32
    return ((((h & 0xFFFF) << 8) ^ ((h >> 8) & 0xFFFF00)) | (s & 0xFF0000FF)) % M


def crypt(data, pw, stamp):
    s = reseed(reset(-1.0), stamp)
    m = len(pw)
    k = m
    out = []
    for c in data:
        p = pw[k - 1]
        k = k - 1 if k - 1 != 0 else m
        s = step(s)
        out.append(c ^ p ^ (s >> 16))
    return bytes(out)


def check_text(time_text, data):
    res, acc, pos = '', 0, 0
    while pos != len(time_text):
        acc = (pos % 31) * (acc % 65521)
        for w in range(1, 6):
            pos += 1
            acc += time_text[pos - 1] * w
            if pos == len(time_text):
                break
        res += '%X' % acc
    read, i, end = 0, 0, False
    while not end:
        acc = (read % 4093) * (acc % 65521)
        for w in range(1, 65):
            if i < len(data):
                b = data[i]
                i += 1
            else:
                b, end = 0, True
            acc += (b + 7) * w
            if end:
                break
        res += '%X' % acc
        read += 64
    return res


if __name__ == '__main__':
    s = reset(-1.0)
    print('state after reset(-1):', hex(s))
    s = reseed(s, 2002102814)
    print('state after reseed(2002102814):', hex(s))
    keys = []
    for _ in range(8):
        s = step(s)
        keys.append(s >> 16)
    print('first key bytes:', keys)
    print('crypt("Hello, world", "#qb!mowu", 2002102814):',
          crypt(b'Hello, world', b'#qb!mowu', 2002102814).hex().upper())
    print('check text, empty file:', check_text(b'2002-10-28 14:35:07', b''))
    print('check text, bytes 0..199:',
          check_text(b'2002-10-28 14:35:07', bytes(range(200))))
