#!/usr/bin/env python3
"""Feeds every global that may be set from outside six bad values through the command line
(--set, and --set-from for what a command line cannot carry) and checks each is either refused
with exit 1 or kept whole: `kapor globals` then shows exactly the value given. A value cut,
mangled or taken with any other exit code fails the script.

    globals_bad_values.py KAPOR
"""
import json
import os
import subprocess
import sys
import tempfile

kapor = sys.argv[1]
work = tempfile.mkdtemp(prefix="kapor-globals-")
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C.UTF-8")
db = os.path.join(work, "vacia.db")


def run(*args):
    return subprocess.run([kapor, *args], env=env, capture_output=True)


if run("db", "init", "--db", db).returncode != 0:
    sys.exit("kapor db init failed")
start = run("globals", "--db", db)
if start.returncode != 0:
    sys.exit("kapor globals failed: " + start.stderr.decode(errors="replace"))
globals_ = [g for g in json.loads(start.stdout) if g["settable"]]

OUT_OF_RANGE = {"text": b"99999999999", "int": b"99999999999", "real": b"1e999",
                "date": b"2031-13-45", "time": b"25:61:61"}


def bad_values(kind):
    return [
        ("empty", b""),
        ("10,000 characters", (b"1" if kind in ("int", "real") else b"x") * 10000),
        ("invalid UTF-8", b"ab\xff\xfecd"),
        ("NUL", b"ab\x00cd"),
        ("quote and comment", b"x' OR '1'='1' --"),
        ("out of range", OUT_OF_RANGE[kind]),
    ]


def kept_as(kind, given):
    # An empty number is the number 0; every other value must come back byte for byte.
    if given == b"" and kind in ("int", "real"):
        return "0"
    return given.decode("utf-8")


failures = []
refused = kept = 0
for g in globals_:
    for what, value in bad_values(g["kind"]):
        path = os.path.join(work, "value")
        with open(path, "wb") as f:
            f.write(value)
        # The value through --set where a command line can carry it, else through a file.
        if b"\x00" in value:
            r = run("globals", "--db", db, "--set-from", g["name"] + "=" + path)
        else:
            r = subprocess.run([kapor.encode(), b"globals", b"--db", db.encode(), b"--set",
                                g["name"].encode() + b"=" + value], env=env, capture_output=True)
        label = f'{g["name"]} <- {what}'
        if r.returncode == 1:
            if not r.stderr.strip():
                failures.append(label + ": refused without saying why")
            refused += 1
            continue
        if r.returncode != 0:
            failures.append(f"{label}: exit {r.returncode}: {r.stderr.decode(errors='replace')}")
            continue
        shown = {x["name"]: x["value"] for x in json.loads(r.stdout)}[g["name"]]
        try:
            want = kept_as(g["kind"], value)
        except UnicodeDecodeError:
            failures.append(label + ": invalid UTF-8 accepted")
            continue
        if shown != want:
            failures.append(f"{label}: kept {len(shown)} characters of {len(want)}: {shown[:60]!r}")
            continue
        kept += 1

print(f"{len(globals_)} settable globals x 6 bad values: {refused} refused with exit 1, "
      f"{kept} kept whole, {len(failures)} wrong")
for f in failures:
    print("  " + f)
subprocess.run(["rm", "-rf", work])
sys.exit(1 if failures else 0)
