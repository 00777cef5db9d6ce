"""Headless Chromium driven over the DevTools protocol, for the report pages' tests.

One browser per test run, with a fresh profile, no network (the page is opened offline and any
request but the page itself counts as a failure) and WebGL drawn by SwiftShader. Every wait is
bounded; the browser is ended when the run ends.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

import websocket

START_TIMEOUT = 30.0   # seconds for the browser to open its debugging port
PAGE_TIMEOUT = 60.0    # seconds for a page to load and draw
CALL_TIMEOUT = 30.0    # seconds for one protocol call


def chromium_command(profile):
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        raise RuntimeError("no chromium on PATH (Debian package chromium; scripts/setup.sh installs it)")
    command = [binary, "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--no-first-run", "--disable-dev-shm-usage", "--remote-debugging-port=0",
               "--user-data-dir=" + profile, "about:blank"]
    if os.geteuid() == 0:  # Chromium's sandbox refuses to run as root
        command.insert(1, "--no-sandbox")
    return command


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="varnholt-chromium-")
        self.process = subprocess.Popen(chromium_command(self.profile), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_TIMEOUT
        while not (os.path.exists(port_file) and len(open(port_file).read().split()) >= 2):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("chromium did not open its debugging port")
            time.sleep(0.1)
        port, path = open(port_file).read().split()[:2]
        self.socket = websocket.create_connection("ws://127.0.0.1:" + port + path,
                                                  timeout=CALL_TIMEOUT, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            if getattr(self, "socket", None):
                self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + CALL_TIMEOUT
        while time.monotonic() < deadline:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)
        raise RuntimeError(method + ": no reply")

    def open(self, path, width=1300, height=1500):
        """A page opened offline; returns its Page."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, session, "file://" + os.path.abspath(path))
        for domain in ("Runtime", "Log", "Network", "Page"):
            self.call(domain + ".enable", session)
        self.call("Network.emulateNetworkConditions", session, offline=True, latency=0,
                  downloadThroughput=-1, uploadThroughput=-1)
        self.call("Emulation.setDeviceMetricsOverride", session, width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        self.call("Page.navigate", session, url=page.url)
        page.wait_for("document.body && document.body.dataset.ready === 'yes'", PAGE_TIMEOUT)
        return page


class Page:
    def __init__(self, browser, session, url):
        self.browser, self.session, self.url = browser, session, url

    def evaluate(self, expression):
        result = self.browser.call("Runtime.evaluate", self.session, expression=expression,
                                   returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate("!!(" + expression + ")"):
                return
            if self.problems():  # a script that failed never gets ready
                break
            time.sleep(0.2)
        raise RuntimeError("the page did not get ready: " + "; ".join(self.problems()))

    def mouse(self, kind, x, y):
        """A real pointer event at page coordinates: moved, pressed or released."""
        params = {"type": "mouse" + kind, "x": x, "y": y}
        if kind in ("Pressed", "Released"):
            params.update(button="left", clickCount=1)
        self.browser.call("Input.dispatchMouseEvent", self.session, **params)

    def screenshot(self, path):
        import base64

        metrics = self.browser.call("Page.getLayoutMetrics", self.session)["cssContentSize"]
        shot = self.browser.call("Page.captureScreenshot", self.session, format="png",
                                 captureBeyondViewport=True,
                                 clip={"x": 0, "y": 0, "width": metrics["width"],
                                       "height": metrics["height"], "scale": 1})
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def problems(self):
        """Console errors and warnings, uncaught exceptions, failed or outside requests."""
        self.evaluate("1")  # reads the events that came in since the last call
        found = []
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning", "assert"):
                found.append("console " + params["type"] + ": " +
                             " ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
            elif method == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params["exceptionDetails"])[:500])
            elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
                found.append("log: " + params["entry"]["text"])
            elif method == "Network.loadingFailed":
                found.append("failed request: " + params.get("errorText", ""))
            elif method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if url != self.url and not url.startswith("data:"):
                    found.append("request: " + url)
        return found
