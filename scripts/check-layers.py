#!/usr/bin/env python3
"""Checks that every #include "..." of the sources points down the folders' order.

Usage: scripts/check-layers.py [root]   (root: the source tree, by default this script's parent)

The folders form one order, lowest first (the README's Layout section gives the same order with
what each folder is). A file may include its own folder and any folder below its own; tests/support
may be included by the tests of every folder (test_*.cpp, *_testkit.h, *_fixture.h, and everything
under tests/ and bench/) and itself uses only platform/. Every .cpp, .cc, .c, .h and .hpp file
under the root is read, tests included; build trees (folders holding a CMakeCache.txt) and hidden
folders are skipped. A file outside the folders of the order, or an include of a path outside them,
is a fault too, so a new folder gets its place in the order before it gets code.

Prints one line per fault, "file:line: #include "path": why", and exits with 1 when there is any.
"""
import os
import re
import sys

# Lowest first. A folder may use the folders before it.
ORDER = [
    "platform",   # our layer in place of the Windows facilities
    "tools",      # programs shipped beside tarnwk, on platform only
    "settings",   # tarnwk.ini and the other settings files, their records and readers
    "app",        # the main form's shared state (Ttrnmain, TCheckRunState) and its settings reload
    "pop3",       # the POP3 engine and the mail decoders
    "judge",      # the judging of a mail by the lists and rules
    "check",      # the check run and its routines, logs and records
    "tray/core",  # the main form's logic without windows: start, scheduler, tray menu, commands
    "manager/core",  # the management screen's files, views and texts without windows
    "dialogs/core",  # the settings dialogs' checks and file flows without windows
    "tray",       # the tray program's windows (Qt)
    "setup",      # the installer (Qt), on the tray's windows
    "manager",    # the management screen (Qt)
    "dialogs",    # the settings dialogs (Qt)
    "program",    # the program's entry: the start of tarnwk, wiring the windows of every folder
    "tests",      # integration tests and their helper programs
    "bench",      # benchmarks
]
TEST_SUPPORT = "tests/support"
TEST_SUPPORT_USES = ["platform"]

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDERS = sorted(ORDER + [TEST_SUPPORT], key=len, reverse=True)  # a folder/core before its folder


def folder_of(path):
    """The folder of the order that holds path (relative, with "/"), or None."""
    for folder in FOLDERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def is_test_file(path, folder):
    name = os.path.basename(path)
    return (folder in ("tests", "bench", TEST_SUPPORT) or name.startswith("test_")
            or name.endswith("_testkit.h") or name.endswith("_fixture.h"))


def may_include(path, folder, target):
    """None when the file at path (in folder) may include the folder target, else why not."""
    if target is None:
        return "a folder that is not in the order"
    if target == folder:
        return None
    if target == TEST_SUPPORT:
        return None if is_test_file(path, folder) else "test support, which only tests may use"
    if folder == TEST_SUPPORT:
        return None if target in TEST_SUPPORT_USES else "%s, which test support may not use" % target
    if ORDER.index(target) < ORDER.index(folder):
        return None
    return "%s, a folder above %s" % (target, folder)


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".")
                             and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check(root):
    faults = []
    for path in source_files(root):
        folder = folder_of(path)
        if folder is None:
            faults.append("%s:1: the file lies in a folder that is not in the order" % path)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                if "/" not in included or included.startswith("."):
                    # Relative to the including file, as the compiler looks first.
                    included = os.path.normpath(os.path.join(os.path.dirname(path), included)).replace(os.sep, "/")
                why = may_include(path, folder, folder_of(included))
                if why:
                    faults.append('%s:%d: #include "%s": %s may not include %s' % (path, number, m.group(1), folder, why))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the folders' order (lowest first: %s)" % (len(faults), ", ".join(ORDER)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
