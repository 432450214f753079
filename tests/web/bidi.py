"""A headless Firefox (Debian's firefox-esr) driven over WebDriver BiDi with
nothing but the Python standard library and cdp.py's WebSocket client: the
browser is started with a fresh profile and a debugging port of its own
choosing (written to WebDriverBiDiServer.json in the profile), and one
session talks to its pages."""

import json
import os
import shutil
import subprocess
import tempfile
import time

from cdp import MessageSession, ProtocolError, WebSocket

# A profile that starts quietly and fetches nothing of its own: no first-run
# pages, updates, telemetry, safe browsing lists or experiments.
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "startup.homepage_welcome_url": "about:blank",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "toolkit.telemetry.enabled": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "browser.newtabpage.enabled": False,
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    # The demos run in a page that is never hidden.
    "dom.min_background_timeout_value": 4,
}

# WebDriver's key values for the keys the tests press (the browser gives
# each its KeyboardEvent.code).
KEYS = {"Escape": "\ue00c", "Enter": "\ue007", "Tab": "\ue004", "Space": " ",
        "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014",
        "ArrowDown": "\ue015", "NumpadAdd": "\ue025", "NumpadSubtract": "\ue027",
        "ControlLeft": "\ue009", "KeyA": "a", "KeyD": "d"}


def value_of(remote):
    """A BiDi remote value as a Python value."""
    kind = remote.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return remote["value"]
    if kind == "number":
        v = remote["value"]
        return {"NaN": float("nan"), "Infinity": float("inf"), "-Infinity": float("-inf"),
                "-0": -0.0}.get(v, v) if isinstance(v, str) else v
    if kind == "bigint":
        return int(remote["value"])
    if kind in ("array", "set"):
        return [value_of(v) for v in remote.get("value", [])]
    if kind in ("object", "map"):
        return {(k if isinstance(k, str) else value_of(k)): value_of(v)
                for k, v in remote.get("value", [])}
    raise ProtocolError(f"a value of type {kind} cannot be returned: {remote}")


def find_firefox():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Firefox(MessageSession):
    """A headless Firefox with a fresh profile and one BiDi session on its
    first tab, ended when closed."""

    def __init__(self, width=1024, height=800):
        binary = find_firefox()
        if binary is None:
            raise ProtocolError("no firefox-esr found")
        self.profile = tempfile.mkdtemp(prefix="web-test-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w", encoding="utf-8") as f:
            for key, value in PREFERENCES.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1",
                   MOZ_HEADLESS_WIDTH=str(width), MOZ_HEADLESS_HEIGHT=str(height))
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(self.profile, "firefox.log"), "wb")
        self.process = subprocess.Popen(
            [binary, "--headless", "--remote-debugging-port=0", "--profile", self.profile,
             "--no-remote", "--new-instance", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.ws = None
        port_file = os.path.join(self.profile, "WebDriverBiDiServer.json")
        deadline = time.monotonic() + 60
        port = None
        while port is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise ProtocolError("firefox did not start its WebDriver BiDi port")
            try:
                with open(port_file, encoding="utf-8") as f:
                    port = json.load(f)["ws_port"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.1)
        self.ws = WebSocket(f"ws://127.0.0.1:{port}/session", timeout=60)
        self.next_id = 0
        self.events = []
        self.call("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": True}})
        self.context = self.call("browsingContext.getTree", maxDepth=0)["contexts"][0]["context"]

    def failure(self, message):
        if message.get("type") != "error":
            return None
        return f"{message.get('error')}: {message.get('message')}"

    def is_event(self, message):
        return message.get("type") == "event"

    def navigate(self, url):
        self.call("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def evaluate(self, expression, timeout=30.0):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = self.call("script.evaluate", timeout=timeout, expression=expression,
                           target={"context": self.context}, awaitPromise=True,
                           resultOwnership="none")
        if result.get("type") == "exception":
            details = result.get("exceptionDetails", {})
            raise ProtocolError(f"page script failed: {details.get('text')}")
        return value_of(result["result"])

    def keys(self, *steps):
        """Key actions, in order: ("down", CODE), ("up", CODE), ("pause", MS)
        or ("type", TEXT) for each character's key down and up."""
        actions = []
        for kind, what in steps:
            if kind == "pause":
                actions.append({"type": "pause", "duration": int(what)})
            elif kind == "type":
                for ch in what:
                    key = KEYS["Enter"] if ch == "\r" else ch
                    actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
            else:
                actions.append({"type": "keyDown" if kind == "down" else "keyUp",
                                "value": KEYS[what]})
        self.call("input.performActions", context=self.context,
                  actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    def close(self):
        if self.ws is not None:
            try:
                self.call("browser.close", timeout=10)
            except (ProtocolError, OSError):
                pass
            self.ws.close()
            self.ws = None
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
