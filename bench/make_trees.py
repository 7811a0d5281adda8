#!/usr/bin/env python3
"""Writes the folder trees the scan benchmarks run on.

Everything comes from the seed: names and sizes from random.Random's
random() sequence (the one part of the module Python keeps stable across
versions), contents from SHAKE-256, so a tree made again is byte for byte
the same. A stamp beside each tree, written last, records what was made;
a tree whose stamp matches is left alone.

  many-small  50,000 files of 0.5 to 8 KiB in 2,110 folders, three levels
              deep. The sizes come from a set of 500; files of one size
              share every 1024-byte block but the last. A database of one
              signature per size then makes the scanner read every file
              whole: it matches each file up to the last block.
  few-large   40 files of 4 to 64 MiB.
  deep-wide   a chain of 500 folders with 250-character names, each level
              also holding 63 further folders with such names and nothing
              in them: 32,000 folders, and at the bottom, some 125,000
              bytes down (far past PATH_MAX), the antivirus test file. The
              chain's names sort first, so a walk that goes deep first has
              63 folders of every level waiting while it goes down.
"""

import argparse
import hashlib
import os
import random
import shutil
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import tools  # noqa: E402

VERSION = 1  # raise when the layout changes, so old stamps no longer match

SMALL_FILES = 50_000
SMALL_SIZES = 500
SMALL_MIN, SMALL_MAX = 512, 8192
LARGE_FILES = 40
LARGE_MIN, LARGE_MAX = 4 << 20, 64 << 20
DEEP_LEVELS = 500
DEEP_SIBLINGS = 63
DEEP_NAME = 250
BLOCK = 1024  # the fingerprint's block
EXTENSIONS = (".exe", ".dll", ".com", ".sys", ".dat")


def stream(seed, label, size):
    return hashlib.shake_256(f"{seed}:{label}".encode()).digest(size)


def below(rng, n):
    return int(rng.random() * n)


def small_folders():
    folders = []
    for a in range(10):
        folders.append(f"d{a}")
        for b in range(10):
            folders.append(f"d{a}/s{b}")
            folders.extend(f"d{a}/s{b}/t{c:02}" for c in range(20))
    return folders


def make_many_small(root, seed):
    rng = random.Random(seed)
    folders = small_folders()
    for folder in folders:
        os.makedirs(os.path.join(root, folder))
    sizes = set()
    while len(sizes) < SMALL_SIZES:
        sizes.add(SMALL_MIN + below(rng, SMALL_MAX - SMALL_MIN + 1))
    sizes = sorted(sizes)
    prefixes = {}
    for i in range(SMALL_FILES):
        # Every size has at least one file.
        size = sizes[i] if i < len(sizes) else sizes[below(rng, len(sizes))]
        folder = folders[below(rng, len(folders))]
        name = f"f{i:05}{EXTENSIONS[below(rng, len(EXTENSIONS))]}"
        shared = (size - 1) // BLOCK * BLOCK
        if size not in prefixes:
            prefixes[size] = stream(seed, f"prefix:{size}", shared)
        data = prefixes[size] + stream(seed, f"small:{i}", size - shared)
        with open(os.path.join(root, folder, name), "wb") as f:
            f.write(data)


def make_few_large(root, seed):
    rng = random.Random(seed + 1)
    os.makedirs(root)
    for i in range(LARGE_FILES):
        size = LARGE_MIN + below(rng, LARGE_MAX - LARGE_MIN + 1)
        with open(os.path.join(root, f"large{i:02}.bin"), "wb") as f:
            f.write(stream(seed, f"large:{i}", size))


def deep_name(first, level, number=None):
    head = f"{first}{level:03}" + ("" if number is None else f"-{number:02}-")
    return head.ljust(DEEP_NAME, first)


def make_deep_wide(root, seed):
    del seed  # nothing random in it
    os.makedirs(root)
    # The paths pass PATH_MAX: every step is made relative to the folder
    # above, held open.
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(DEEP_LEVELS):
            chain = deep_name("c", level)
            os.mkdir(chain, dir_fd=fd)
            for number in range(DEEP_SIBLINGS):
                os.mkdir(deep_name("w", level, number), dir_fd=fd)
            below = os.open(chain, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        out = os.open("bottom.com", os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                      0o644, dir_fd=fd)
        with os.fdopen(out, "wb") as f:
            f.write(tools.sample_bytes())
    finally:
        os.close(fd)


TREES = {"many-small": make_many_small, "few-large": make_few_large,
         "deep-wide": make_deep_wide}
DEFAULT_TREES = ("many-small", "few-large")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dir")
    parser.add_argument("trees", nargs="*", metavar="TREE",
                        help="many-small, few-large, deep-wide "
                        "(default: the first two)")
    parser.add_argument("--seed", type=int, default=20261216)
    args = parser.parse_args()
    for name in args.trees:
        if name not in TREES:
            parser.error(f"no tree named {name}")
    for name in args.trees or DEFAULT_TREES:
        root = os.path.join(args.dir, name)
        stamp = root + ".stamp"
        want = f"quil bench tree {name} v{VERSION} seed {args.seed}\n"
        try:
            with open(stamp) as f:
                if f.read() == want and os.path.isdir(root):
                    print(f"{root}: up to date")
                    continue
        except FileNotFoundError:
            pass
        print(f"{root}: making", flush=True)
        if os.path.exists(stamp):
            os.remove(stamp)
        shutil.rmtree(root, ignore_errors=True)
        TREES[name](root, args.seed)
        with open(stamp, "w") as f:
            f.write(want)
    return 0


if __name__ == "__main__":
    sys.exit(main())
