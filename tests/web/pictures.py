"""Pictures for the web tests: indexed PNG files read with the standard
library alone, and the native headless program's pictures of a key script."""

import os
import struct
import subprocess
import tempfile
import zlib


class Png:
    """An 8-bit indexed PNG: width, height, indices (bytes, row after row),
    palette (768 bytes of 8-bit red, green, blue) and the pHYs ratio."""

    def __init__(self, data):
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG file")
        at = 8
        idat = b""
        self.palette = b""
        self.phys = None
        while at < len(data):
            (n,) = struct.unpack(">I", data[at:at + 4])
            kind = data[at + 4:at + 8]
            body = data[at + 8:at + 8 + n]
            (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
            if zlib.crc32(kind + body) != crc:
                raise ValueError(f"bad CRC in the {kind.decode()} chunk")
            if kind == b"IHDR":
                self.width, self.height, depth, colour = struct.unpack(">IIBB", body[:10])
                if depth != 8 or colour != 3:
                    raise ValueError(f"not 8-bit indexed (depth {depth}, colour type {colour})")
            elif kind == b"PLTE":
                self.palette = body
            elif kind == b"pHYs":
                self.phys = struct.unpack(">II", body[:8])
            elif kind == b"IDAT":
                idat += body
            at += 12 + n
        raw = zlib.decompress(idat)
        self.indices = self._unfilter(raw)

    def _unfilter(self, raw):
        w, h = self.width, self.height
        out = bytearray(w * h)
        previous = bytearray(w)
        at = 0
        for y in range(h):
            kind = raw[at]
            line = bytearray(raw[at + 1:at + 1 + w])
            at += 1 + w
            for x in range(w):
                left = line[x - 1] if x > 0 else 0
                up = previous[x]
                corner = previous[x - 1] if x > 0 else 0
                if kind == 1:
                    line[x] = (line[x] + left) & 255
                elif kind == 2:
                    line[x] = (line[x] + up) & 255
                elif kind == 3:
                    line[x] = (line[x] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                    line[x] = (line[x] + pred) & 255
            out[y * w:(y + 1) * w] = line
            previous = line
        return bytes(out)

    def rgb(self):
        """The picture through its palette: 3 bytes a pixel."""
        p = self.palette
        table = [p[3 * i:3 * i + 3] for i in range(len(p) // 3)]
        return b"".join(table[i] for i in self.indices)


def read_png(path):
    with open(path, "rb") as f:
        return Png(f.read())


def native_pictures(host, program, script, frames, capture="all"):
    """Runs the native program headless on a key script for so many frames
    and returns {frame number: Png} of the frames captured."""
    binary = os.path.join(host, program, program)
    data = os.path.join(host, "data")
    with tempfile.TemporaryDirectory(prefix="web-test-native-") as work:
        script_path = os.path.join(work, "keys")
        with open(script_path, "w") as f:
            f.write(script)
        shots = os.path.join(work, "frames")
        result = subprocess.run(
            [binary, "--headless", f"--data={data}", f"--script={script_path}",
             f"--frames={frames}", f"--capture={capture}", f"--capture-dir={shots}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"{program} --headless ended with status {result.returncode}: "
                               f"{result.stderr.decode(errors='replace')}")
        pictures = {}
        for name in sorted(os.listdir(shots)):
            if name.startswith("frame-") and name.endswith(".png"):
                pictures[int(name[6:-4])] = read_png(os.path.join(shots, name))
        return pictures
