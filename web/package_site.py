"""Finishes the built page folder for serving: writes its service worker
(sw.js, from web/sw.js) with the build's version and the list of every
file a visit may need, then stores each file that compresses beside itself
as NAME.gz (gzip) and NAME.br (brotli), which web/serve.py sends to a
browser that takes them. Each output is written to a temporary file beside
it and renamed when complete.

    python3 web/package_site.py SITE-FOLDER SW-TEMPLATE [BROTLI-COMMAND]

The version is a hash of every file's name and contents: any change to the
page, a program or a data file makes a new service worker, whose cache
replaces the last one."""

import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Files worth compressing: the rest (PNG pictures) are compressed already.
COMPRESSED = (".html", ".js", ".css", ".json", ".wasm", ".webmanifest", ".pcx", ".vsp", ".pal")
# Made here, or of no use offline.
SKIPPED_SUFFIXES = (".gz", ".br", ".tmp")
# The record of what each compressed copy was made from (not served).
RECORD = ".package_site.json"


def write_atomic(path, data):
    """data to path through a temporary file beside it, with the mode a
    plain create gives."""
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".",
                                     suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def site_files(site):
    """Every file of the page, as paths relative to the folder with /."""
    names = []
    for folder, dirs, files in os.walk(site):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SKIPPED_SUFFIXES) or name.startswith(".") or name == "sw.js":
                continue
            names.append(os.path.relpath(os.path.join(folder, name), site).replace(os.sep, "/"))
    return names


BROTLI = "brotli"


def brotli_bytes(data):
    tool = shutil.which(BROTLI)
    if tool is None:
        raise SystemExit(f"package_site.py: no {BROTLI} command (Debian package brotli)")
    return subprocess.run([tool, "-c", "-q", "11"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def compress(site, name, digest, made):
    """NAME.gz and NAME.br beside the file, each kept only when smaller;
    made holds the digest of the contents each pair was made from, and a
    pair made from the same contents is left as it is."""
    path = os.path.join(site, name)
    if made.get(name) == digest and all(
            os.path.exists(path + suffix) or made.get(name + suffix) == "larger"
            for suffix in (".gz", ".br")):
        # The same contents copied in again: the copies stay current for
        # the server, which sends a copy only when it is no older.
        changed = os.path.getmtime(path)
        for suffix in (".gz", ".br"):
            if os.path.exists(path + suffix) and os.path.getmtime(path + suffix) < changed:
                os.utime(path + suffix)
        return
    with open(path, "rb") as f:
        data = f.read()
    for suffix, encode in ((".gz", lambda d: gzip.compress(d, 9, mtime=0)),
                           (".br", brotli_bytes)):
        out = path + suffix
        packed = encode(data)
        if len(packed) < len(data):
            write_atomic(out, packed)
            made.pop(name + suffix, None)
        else:
            made[name + suffix] = "larger"
            if os.path.exists(out):
                # Made by an earlier run from other contents: now no smaller.
                os.unlink(out)
    made[name] = digest


def main():
    global BROTLI
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    site, template = sys.argv[1], sys.argv[2]
    if len(sys.argv) == 4:
        BROTLI = sys.argv[3]
    names = site_files(site)
    version = hashlib.sha256()
    digests = {}
    for name in names:
        with open(os.path.join(site, name), "rb") as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()
        version.update(name.encode() + b"\0" + digests[name].encode())
    with open(template, encoding="utf-8") as f:
        worker = f.read()
    for marker, value in (("@VERSION@", json.dumps(version.hexdigest()[:16])),
                          ("@FILES@", json.dumps(names, indent=2))):
        if marker not in worker:
            raise SystemExit(f"package_site.py: {template} has no {marker}")
        worker = worker.replace(marker, value)
    sw = os.path.join(site, "sw.js")
    old = None
    if os.path.exists(sw):
        with open(sw, encoding="utf-8") as f:
            old = f.read()
    if old != worker:
        write_atomic(sw, worker.encode())
    with open(sw, "rb") as f:
        digests["sw.js"] = hashlib.sha256(f.read()).hexdigest()
    # What the compressed copies were made from, kept from run to run.
    record = os.path.join(site, RECORD)
    try:
        with open(record, encoding="utf-8") as f:
            made = json.load(f)
    except (OSError, ValueError):
        made = {}
    before = dict(made)
    for name in [*names, "sw.js"]:
        if name.endswith(COMPRESSED):
            compress(site, name, digests[name], made)
    if made != before:
        write_atomic(record, json.dumps(made, indent=1, sort_keys=True).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
