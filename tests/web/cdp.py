"""A headless Chromium driven over its DevTools protocol, with nothing but the
Python standard library: the browser is started with a fresh profile and a
debugging port of its own choosing, and each page is talked to through a
small WebSocket client (RFC 6455, text frames, client frames masked)."""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.request


class ProtocolError(RuntimeError):
    pass


class WebSocket:
    """One WebSocket connection: send and receive whole text messages."""

    def __init__(self, url, timeout=30.0):
        if not url.startswith("ws://"):
            raise ValueError("only ws:// addresses: " + url)
        rest = url[len("ws://"):]
        hostport, _, path = rest.partition("/")
        host, _, port = hostport.rpartition(":")
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (
            f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n"
        )
        self.sock.sendall(request.encode())
        self.buffer = b""
        head = self._read_until(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ProtocolError("no WebSocket upgrade: " + head.decode(errors="replace"))

    def _read_until(self, marker):
        while marker not in self.buffer:
            self._fill()
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise ProtocolError("connection closed by the browser")
        self.buffer += chunk

    def _read(self, n):
        while len(self.buffer) < n:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send_frame(self, opcode, payload):
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self):
        """The next whole text message (pings answered, fragments joined)."""
        message = b""
        while True:
            first, second = self._read(2)
            opcode = first & 0x0F
            n = second & 0x7F
            if n == 126:
                (n,) = struct.unpack(">H", self._read(2))
            elif n == 127:
                (n,) = struct.unpack(">Q", self._read(8))
            mask = self._read(4) if second & 0x80 else None
            payload = self._read(n)
            if mask:
                payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
            if opcode == 0x9:  # ping
                self._send_frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise ProtocolError("connection closed by the browser")
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        try:
            self._send_frame(0x8, b"")
        except OSError:
            pass
        self.sock.close()


class MessageSession:
    """Numbered commands over a WebSocket, their answers and the events that
    come between them: what DevTools and WebDriver BiDi share. A protocol
    says how it reports a failed command (failure) and what an event is
    (is_event)."""

    ws = None
    next_id = 0

    def failure(self, message):
        """Why the answer message says its command failed, or None."""
        return message["error"] if "error" in message else None

    def is_event(self, message):
        return "method" in message

    def call(self, method, timeout=30.0, **params):
        self.next_id += 1
        my_id = self.next_id
        self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        while True:
            self.ws.sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self.ws.receive())
            except socket.timeout:
                raise ProtocolError(f"{method}: no answer in {timeout} s")
            if message.get("id") == my_id:
                why = self.failure(message)
                if why is not None:
                    raise ProtocolError(f"{method}: {why}")
                return message.get("result", {})
            if self.is_event(message):
                self.events.append(message)

    def wait_for(self, expression, timeout=20.0, interval=0.05):
        """Waits until expression is truthy in the page; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise ProtocolError(f"timed out after {timeout} s waiting for: {expression}")
            time.sleep(interval)


class Session(MessageSession):
    """Commands and events of one DevTools target (a page or the browser)."""

    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0
        self.events = []

    def evaluate(self, expression, timeout=30.0):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = self.call("Runtime.evaluate", timeout=timeout, expression=expression,
                           awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise ProtocolError(f"page script failed: {text}")
        return result.get("result", {}).get("value")

    def close(self):
        self.ws.close()


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """A headless Chromium with a fresh profile, ended when closed."""

    FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1"]

    def __init__(self, window="1024,800"):
        binary = find_chromium()
        if binary is None:
            raise ProtocolError("no chromium found")
        self.profile = tempfile.mkdtemp(prefix="web-test-profile-")
        args = [binary, *self.FLAGS, f"--user-data-dir={self.profile}", f"--window-size={window}"]
        # The sandbox cannot start as root; anyone else keeps it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise ProtocolError("chromium did not start its debugging port")
            time.sleep(0.05)
        time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.readline())
            browser_path = f.readline().strip()
        self.browser = Session(f"ws://127.0.0.1:{self.port}{browser_path}")

    def new_page(self):
        target = self.browser.call("Target.createTarget", url="about:blank")["targetId"]
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list") as r:
            targets = json.load(r)
        for t in targets:
            if t.get("id") == target:
                page = Session(t["webSocketDebuggerUrl"])
                page.target_id = target
                page.call("Page.enable")
                page.call("Runtime.enable")
                return page
        raise ProtocolError("the new page is not listed")

    def close_page(self, page):
        page.close()
        try:
            self.browser.call("Target.closeTarget", targetId=page.target_id)
        except ProtocolError:
            pass

    def close(self):
        if getattr(self, "browser", None) is not None:
            try:
                self.browser.call("Browser.close", timeout=5)
            except (ProtocolError, OSError):
                pass
            self.browser.close()
            self.browser = None
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
