#!/usr/bin/env python3
"""Checks that each floor library of a build uses nothing defined by the floors above it.

Usage: scripts/check-links.py LIBRARY.a...   (the floor libraries, lowest first)

The includes point down the folders' order (scripts/check-layers.py); this is the same rule for
the objects: a symbol a library leaves undefined, and neither it nor a floor below it defines, must
not be one that a floor above it defines. Such a call only links because the program links every
floor together, and it ties the floors into one.

Prints one line per fault, "library: symbol (defined in library above)", and exits with 1 when
there is any.
"""
import os
import subprocess
import sys


def symbols(library, which):
    """The symbols of a static library: which "defined" (external ones) or "undefined"."""
    flag = "--defined-only" if which == "defined" else "--undefined-only"
    out = subprocess.run(["nm", "-g", "-P", flag, library], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        # "name type [value size]"; member headers ("lib.a[x.o]:") and empty lines carry no symbol.
        if len(parts) >= 2 and not parts[0].endswith(":"):
            found.add(parts[0])
    return found


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return out.splitlines()


def check(libraries):
    defined = [symbols(lib, "defined") for lib in libraries]
    faults = []
    for i, lib in enumerate(libraries):
        below = set().union(*defined[: i + 1])
        open_ends = symbols(lib, "undefined") - below
        for j in range(i + 1, len(libraries)):
            upward = sorted(open_ends & defined[j])
            for name, readable in zip(upward, demangle(upward)):
                faults.append("%s: %s (defined in %s)" % (os.path.basename(lib), readable,
                                                          os.path.basename(libraries[j])))
            open_ends -= set(upward)
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    faults = check(sys.argv[1:])
    for fault in faults:
        print(fault)
    if faults:
        print("%d symbol(s) used against the floors' order" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
