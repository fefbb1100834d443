#!/usr/bin/env python3
"""Drives the desktop host under X (run by CTest inside `xvfb-run -a`).

Scenarios:
  window  the host serves the embedded client with the bridge and the CSP,
          refuses commands outside the allow-list, and the real client inside
          it works against the real note service: sign in through the form,
          write a note (its body typed with real keystrokes), restart, see the
          note; the session, IndexedDB and navigation rules hold across the
          restart; a real double click on the top bar maximises; the window
          minimises. A screenshot goes to test-artifacts/host-window.png.
  signals SIGTERM while the real save dialog is open closes it and exits with
          status 0 within 2 s without writing anything; the page closing the
          window while a test script still runs, 20 times, never crashes.
  fullcopy the desktop's full local copy: signing in fills it; a note and a
          todo changed by another client of the same account arrive on the
          next focus; with the service stopped the note list, the calendar
          and a note open from the copy, and an edit made there reaches the
          service once it is back; another account answering the session
          leaves nothing of the first in "mellora-fullsync".
  todoqueue the desktop's todo command queue: task items of notes are todos;
          with the service stopped a completion, a pin and a schedule of one
          note and a completion and a pin of another are queued from the todo
          centre and listed in the queue panel; after a restart of the host
          the service comes back: the first note's commands reach it once
          each, in order, while the second note, changed meanwhile by another
          client, holds its pin behind a conflict; a later start retries the
          conflict on the latest revision and the queue ends empty.
          Screenshots go to test-artifacts/host-todoqueue-*.png.
  export  the real client in the host exports a note (a table with a merged
          cell, an in-site image, Chinese text) as Markdown, Word and PDF
          through export_note_file; each saved file equals what the browser
          build (dist/, in Chromium) exports for the same note.
  update  a newer build signed with minisign is offered by the service's
          /downloads/latest.json; a tampered download is refused and the
          running version stays; the signed one is installed and the host
          restarts into it.
  about   the same through the client's "关于" page (account settings): the
          running version shows, 检查更新 offers the newer build with its
          notes, the download shows its progress, a tampered package is
          refused with the page's install failure text and the offer stays,
          the signed one installs and the host restarts into it, whose page
          shows the new version; no background worker is registered.
          Screenshots go to test-artifacts/host-about-*.png.

The host's client is built for a fixed service origin (--service-origin, the
build's MELLORA_TEST_SERVICE_ORIGIN), so the service runs there. The host runs
with --test-mode: after each page load it runs the given JavaScript (as an
async function body) and appends its result to a JSON-lines file, together
with window-state, navigation and progress records ("page", posted by the
script while it runs; run.py answers them with real input through xdotool).
"""
import argparse
import base64
import datetime
import http.cookiejar
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid
import zipfile
import zlib

HOST_ORIGIN = "mellora://localhost"
FAILURES = []


def check(condition, what, detail=None):
    status = "ok  " if condition else "FAIL"
    print(f"[{status}] {what}" + ("" if condition or detail is None else f": {detail!r}"), flush=True)
    if not condition:
        FAILURES.append(what)


REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class Service:
    def __init__(self, binary, work, downloads, origin, static=None):
        self.origin = origin
        parts = urllib.parse.urlsplit(origin)
        listen = f"{parts.hostname}:{parts.port}"
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((parts.hostname, parts.port))
            except OSError as e:
                raise RuntimeError(f"{listen}, the test service's address (MELLORA_TEST_SERVICE_ORIGIN), "
                                   f"is in use: {e}")
        self.data = os.path.join(work, "service-data")
        if static is None:
            static = os.path.join(work, "static")
            os.makedirs(static, exist_ok=True)
        self.log = open(os.path.join(work, "service.log"), "wb")
        self.proc = subprocess.Popen(
            [binary, "--listen", listen, "--data-dir", self.data,
             "--static-dir", static, "--downloads-dir", downloads,
             "--public-origin", self.origin, "--allowed-origins", HOST_ORIGIN, "--test-mode"],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"note service exited with {self.proc.returncode}")
            try:
                urllib.request.urlopen(self.origin + "/api/auth/me", timeout=2)
                return
            except urllib.error.HTTPError as e:
                if e.code == 401:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError("note service did not answer within 60 s")

    def post(self, path, body):
        req = urllib.request.Request(self.origin + path, data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, timeout=30) as res:
            return res.status, res.read()

    def call(self, method, path, body, cookie, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method,
                                     headers={"Content-Type": content_type, "Cookie": cookie})
        with urllib.request.urlopen(req, timeout=30) as res:
            return json.loads(res.read())

    def login(self, user):
        req = urllib.request.Request(self.origin + "/api/auth/login", method="POST",
                                     data=json.dumps({"email": user["email"], "password": user["password"]}).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as res:
            return res.headers["Set-Cookie"].split(";")[0]

    def verified_account(self):
        tag = f"{int(time.time() * 1000):x}"
        user = {"username": f"host{tag}", "email": f"host{tag}@example.test", "password": "correct horse battery"}
        self.post("/api/auth/register", user)
        outbox = os.path.join(self.data, "outbox")
        deadline = time.time() + 20
        while time.time() < deadline:
            for name in sorted(os.listdir(outbox)) if os.path.isdir(outbox) else []:
                text = open(os.path.join(outbox, name), encoding="utf-8").read()
                found = re.search(r"#verify-email/([A-Za-z0-9_-]+)", text)
                if user["email"] in text and found:
                    self.post("/api/auth/verify-email", {"token": found.group(1)})
                    return user
            time.sleep(0.2)
        raise RuntimeError("no verification mail in the outbox")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class OtherClient:
    """Another client of an account (as a browser would be): signs in and writes notes."""

    def __init__(self, origin, user):
        self.origin = origin
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self.call("POST", "/api/auth/login", {"email": user["email"], "password": user["password"]})

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with self.opener.open(req, timeout=30) as res:
            text = res.read()
            return json.loads(text) if text else None

    def create(self, title, body, day):
        return self.call("POST", "/api/notes", {"title": title, "body_md": body, "note_date": day,
                                                "client_draft_id": f"host-{time.time_ns()}"})


class WindowManager:
    """openbox, so that minimise and maximise have a window manager to act."""

    def __init__(self, work):
        self.proc = None
        if shutil.which("openbox"):
            self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                         stderr=open(os.path.join(work, "openbox.log"), "wb"))
            time.sleep(1.0)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def xdotool(*args, check_result=True):
    out = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    if check_result and out.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {out.stderr.strip()}")
    return out.stdout


def visible_windows(pid):
    out = xdotool("search", "--onlyvisible", "--pid", pid, check_result=False)
    return [w for w in out.split()]


class HostRun:
    """One start of the host with a test script; follows restarts."""

    def __init__(self, program, work, name, script, params, extra_args=(), cwd=None, env=None):
        self.name = name
        gui = os.path.dirname(__file__)
        script_path = os.path.join(work, f"{name}.js")
        with open(script_path, "w", encoding="utf-8") as f:
            f.write(f"const P = {json.dumps(params)};\n")
            f.write(open(os.path.join(gui, "page_helpers.js"), encoding="utf-8").read())
            f.write(open(os.path.join(gui, script), encoding="utf-8").read())
        self.output = os.path.join(work, f"{name}.jsonl")
        if os.path.exists(self.output):
            os.remove(self.output)
        self.log = open(os.path.join(work, f"{name}.log"), "wb")
        self.proc = subprocess.Popen(
            [program, "--test-mode", "--test-script", script_path, "--test-output", self.output, *extra_args],
            stdout=self.log, stderr=subprocess.STDOUT, cwd=cwd, env=env)

    def records(self):
        if not os.path.exists(self.output):
            return []
        with open(self.output, encoding="utf-8") as f:
            lines = f.read().split("\n")
        return [json.loads(line) for line in lines[:-1] if line.strip()]

    def wait_page(self, step, timeout=60):
        """The progress record `step` posted by the script, or None."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for r in self.records():
                if r["type"] == "page" and isinstance(r.get("message"), dict) and r["message"].get("step") == step:
                    return r["message"]
            if self.proc.poll() is not None:
                return None
            time.sleep(0.1)
        return None

    def window(self):
        for _ in range(100):
            windows = visible_windows(self.proc.pid)
            if windows:
                return windows[0]
            time.sleep(0.1)
        raise RuntimeError(f"{self.name}: the host has no visible window")

    def finish(self, timeout=120):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            check(False, f"{self.name}: host quits within {timeout} s")
        self.log.close()
        check(self.proc.returncode == 0, f"{self.name}: host exits with status 0", self.proc.returncode)
        return self.records()


def run_host(program, work, name, script, params, extra_args=(), timeout=120):
    """Runs the host until it quits (following restarts); returns its records."""
    return HostRun(program, work, name, script, params, extra_args).finish(timeout)


def script_results(records):
    return [r.get("result", {"error": r.get("error")}) for r in records if r["type"] == "script"]


def scenario_window(args, work):
    service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
    wm = WindowManager(work)
    check(wm.proc is not None, "openbox is installed (the window manager for minimise)")
    try:
        user = service.verified_account()
        profile = os.path.join(work, "profile")
        saves = os.path.join(work, "saves")
        os.makedirs(saves)
        with open(os.path.join(saves, "导出.md"), "w") as f:
            f.write("old content that is longer than the new one")
        os.makedirs(args.artifacts, exist_ok=True)
        snapshot = os.path.join(args.artifacts, "host-window.png")
        if os.path.exists(snapshot):
            os.remove(snapshot)
        common = ["--data-dir", profile, "--service-origin", service.origin]
        params = {"origin": service.origin, "email": user["email"], "password": user["password"],
                  "marker": "persisted-" + user["username"], "title": "桌面窗口测试 " + user["username"],
                  "body": "typed in the desktop host"}
        expected = open(args.embedded_index, encoding="utf-8").read()
        client = "<script" in expected

        first = HostRun(args.host, work, "first-run", "first_run.js", params,
                        [*common, "--test-save-dir", saves])
        if client and first.wait_page("type-body"):
            window = first.window()
            xdotool("windowactivate", "--sync", window, check_result=False)
            xdotool("windowfocus", "--sync", window, check_result=False)
            xdotool("type", "--delay", 40, params["body"])
        records = first.finish()
        results = script_results(records)
        check(len(results) == 1, "first run: the test script ran once", results)
        r = results[0] if results else {}
        check(r.get("href") == "mellora://localhost/index.html", "serves index.html on mellora://localhost", r.get("href"))
        check(r.get("indexHtml") == expected, "the page is the embedded copy of index.html", (r.get("indexHtml") or "")[:80])
        check(f"connect-src 'self' {service.origin}" in (r.get("indexCsp") or ""),
              "index.html carries the CSP naming the service origin", r.get("indexCsp"))
        check(r.get("bridge") is True, "window.__MELLORA_HOST__ has invoke and listen", r.get("bridge"))
        check(r.get("secure") is True, "the page is a secure context", r.get("secure"))
        check(r.get("cspBlocksEval") is True, "the content-security policy is applied (no eval)", r.get("cspBlocksEval"))
        check(r.get("version") == args.version, "app_version answers the build version", r.get("version"))
        check(r.get("refused") == "command not allowed: fs_read_file",
              "a command outside the allow-list is refused, with the host's text as a plain string", r.get("refused"))
        check(r.get("exportEmpty") == "export filename is empty", "export_note_file refuses a blank filename",
              r.get("exportEmpty"))
        saved = os.path.join(saves, "导出.md")
        check(r.get("exportSaved") == saved, "export_note_file answers the saved path", r.get("exportSaved"))
        check(open(saved).read() == "# 新内容", "the export replaced the existing file entirely", open(saved).read())
        check(r.get("exportCancelled") is None and "exportCancelled" in r, "a cancelled export answers null",
              r.get("exportCancelled"))
        check(r.get("apiOnHostOrigin") == "TypeError",
              "an API call to the host's own origin fails as a network error (no English 404 text)",
              r.get("apiOnHostOrigin"))
        check(r.get("stayed") == "mellora://localhost/index.html", "a link to another origin does not navigate the view",
              r.get("stayed"))
        external = [x["uri"] for x in records if x["type"] == "external-open"]
        check(external == ["https://example.invalid/help"], "the link is handed to the system browser", external)
        if not client:
            print("[skip] the client in the window: the placeholder page is embedded (no client build)")
            return
        check(r.get("desktopShell") is True, "the page marks <html> with desktop-shell", r.get("desktopShell"))
        check(r.get("signedIn") is True, "signs in through the client's form against the service",
              r.get("uiError") or r.get("uiText"))
        check(r.get("typed") is True, "real keystrokes reach the note editor", r.get("uiError"))
        check(r.get("saved") is True, "the note is saved to the service (版本 1)", r.get("uiError") or r.get("uiText"))
        icon_status = r.get("icon")

        second = HostRun(args.host, work, "second-run", "second_run.js", params,
                         [*common, "--test-snapshot", snapshot])
        click = second.wait_page("double-click")
        icon = None
        if click:
            window = second.window()
            icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], capture_output=True, text=True).stdout
            # The web view fills the undecorated window: page pixels are
            # window pixels.
            xdotool("mousemove", "--window", window, "--sync", click["x"], click["y"])
            xdotool("click", "--repeat", 2, "--delay", 120, 1)
        records = second.finish()
        results = script_results(records)
        check(len(results) == 1, "second run: the test script ran once", results)
        r = results[0] if results else {}
        check(r.get("signedIn") is True and r.get("meStatus") == 200 and r.get("email") == user["email"],
              "the sign-in survives a restart of the host (cookie persisted)", r)
        check(r.get("noteTitle") == params["title"] and params["body"] in (r.get("noteBody") or ""),
              "after the restart the note written in the first run opens with its text",
              r.get("uiError") or (r.get("noteTitle"), r.get("noteBody")))
        check(r.get("marker") == params["marker"], "IndexedDB data survives a restart of the host", r.get("marker"))
        check(r.get("maximizedAfterToggle") is True and r.get("maximizedAtStart") is False,
              "window_toggle_maximize maximises and window_is_maximized reports it", r)
        check(r.get("dragRegionMarked") is True, "the top bar's drag region carries data-mellora-drag-region", r)
        check(r.get("maximizedByDoubleClick") is True, "a real double click on the top bar's drag region maximises", r)
        check(os.path.exists(snapshot), "a screenshot of the signed-in window was written", snapshot)
        if icon_status == 200:
            check(icon is not None and "Icon (" in icon, "the window shows the embedded /pwa-icon.svg as its icon",
                  (icon or "")[:120])
        else:
            print("[skip] window icon: the client build has no /pwa-icon.svg yet")

        records = run_host(args.host, work, "minimize", "minimize.js", params, common)
        results = script_results(records)
        r = results[0] if results else {}
        check(r.get("hiddenAfterMinimize") is True, "window_minimize hides the page (window iconified)", r)
        states = [x for x in records if x["type"] == "window-state"]
        check(any(s.get("iconified") for s in states), "the window manager iconified the window", states)
    finally:
        wm.stop()
        service.stop()


def grey_png(width, height):
    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")
    rows = b"".join(b"\0" + b"\x80" * (3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\0\0\0")
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def comparable(name, data):
    """The bytes of an export that do not depend on when it was made."""
    if name.endswith(".docx"):
        with zipfile.ZipFile(__import__("io").BytesIO(data)) as z:
            parts = {}
            for part in sorted(z.namelist()):
                text = z.read(part)
                if part == "docProps/core.xml":
                    text = re.sub(rb"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z", b"<time>", text)
                parts[part] = text
            return parts
    if name.endswith(".pdf"):
        data = re.sub(rb"\(D:\d{14}Z?\)", b"(<time>)", data)
        return re.sub(rb"/ID \[<[0-9a-f]+> <[0-9a-f]+>\]", b"/ID [<id>]", data)
    return data


def scenario_export(args, work):
    if "<script" not in open(args.embedded_index, encoding="utf-8").read():
        print("[skip] export: the placeholder page is embedded (no client build)")
        return
    dist = os.path.join(REPO, "dist")
    check(os.path.exists(os.path.join(dist, "index.html")), "the browser build (dist/) exists", dist)
    service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin, static=dist)
    try:
        user = service.verified_account()
        cookie = service.login(user)
        image = service.call("PUT", f"/api/attachments/staging/{uuid.uuid4()}", grey_png(600, 240), cookie,
                             "image/png")["url"]
        title = "导出/桌面导出 " + user["username"]
        body = "\n".join([
            "# 第一章", "", "今天写下季度总结，一切顺利。Some English text.", "", f"![季度图表]({image})", "",
            '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"m":[[0,0,1,2]]} -->', "",
            "| 合并表头 |     |", "| --- | --- |", "| 收入 | 支出 |", "", "1. 第一项", "2. 第二项"])
        today = time.strftime("%Y-%m-%d", time.gmtime(time.time() + 8 * 3600))
        service.call("POST", "/api/notes", {"title": title, "body_md": body, "note_date": today}, cookie)
        formats = ["Markdown（.md）", "Word（.docx）", "PDF（内嵌中文字体）"]
        saves = os.path.join(work, "saves")
        browser_dir = os.path.join(work, "browser")
        os.makedirs(saves)
        os.makedirs(browser_dir)
        params = {"email": user["email"], "password": user["password"], "title": title, "formats": formats}
        records = run_host(args.host, work, "export", "export.js", params,
                           ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin,
                            "--test-save-dir", saves], timeout=240)
        results = script_results(records)
        r = results[0] if results else {}
        check(r.get("exported") == formats, "the host exported the note in each format through its menu",
              r.get("uiError") or r.get("uiText") or r)
        node = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "browser_export.mjs"), service.origin,
                               user["email"], user["password"], title, browser_dir, *formats],
                              capture_output=True, text=True, timeout=240, cwd=REPO)
        check(node.returncode == 0, "Chromium exported the same note from the browser build", node.stderr[-2000:])
        host_files, browser_files = sorted(os.listdir(saves)), sorted(os.listdir(browser_dir))
        check(len(host_files) == 3 and host_files == browser_files,
              "the host saved one file per format, named as the browser names them", (host_files, browser_files))
        for name in host_files:
            if name not in browser_files:
                continue
            mine = open(os.path.join(saves, name), "rb").read()
            theirs = open(os.path.join(browser_dir, name), "rb").read()
            check(comparable(name, mine) == comparable(name, theirs),
                  f"{name}: the host's file equals the browser's ({len(mine)} and {len(theirs)} bytes)")
    finally:
        service.stop()


def scenario_signals(args, work):
    wm = WindowManager(work)
    profile = os.path.join(work, "profile")
    common = ["--data-dir", profile, "--service-origin", args.service_origin]
    # Before the service starts: a first start that cannot reach it shows the
    # error screen in the product's words, not the webview's "Load failed".
    records = run_host(args.host, work, "service-down", "service_down.js", {}, common, timeout=60)
    results = script_results(records)
    r = results[0] if results else {}
    if "<script" in open(args.embedded_index, encoding="utf-8").read():
        check(r.get("errorScreen") is True and "请求暂时失败，请检查连接后重试。" in (r.get("text") or "")
              and "Load failed" not in (r.get("text") or ""),
              "with the service down the error screen says 请求暂时失败，请检查连接后重试。", r)
    else:
        print("[skip] error screen: the placeholder page is embedded (no client build)")
    service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
    try:

        # SIGTERM while the real (modal) save dialog is open.
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), GTK_USE_PORTAL="0")
        filename = "sigterm-export.md"
        run = HostRun(args.host, work, "sigterm", "save_dialog_sigterm.js", {"filename": filename}, common,
                      cwd=home, env=env)
        opened = False
        if run.wait_page("dialog-requested"):
            deadline = time.time() + 20
            while time.time() < deadline and not opened:
                opened = len(visible_windows(run.proc.pid)) >= 2
                time.sleep(0.1)
        check(opened, "the save dialog opened (a second window of the host)")
        time.sleep(0.5)
        started = time.monotonic()
        run.proc.send_signal(signal.SIGTERM)
        try:
            run.proc.wait(2)
        except subprocess.TimeoutExpired:
            pass
        elapsed = time.monotonic() - started
        check(run.proc.returncode == 0, "SIGTERM with the save dialog open: exit status 0 within 2 s",
              (run.proc.returncode, round(elapsed, 2)))
        print(f"      exited {elapsed:.2f} s after SIGTERM")
        records = run.finish(10)
        check(any(r["type"] == "save-dialog-closed" for r in records), "the dialog was closed as cancelled", records)
        written = [os.path.join(d, f) for d, _, files in os.walk(work) for f in files if f == filename]
        check(written == [], "no export file was written", written)

        # The page closes the window while its test script still runs; the
        # script's completion then arrives after the window is gone.
        statuses, late = [], 0
        for i in range(20):
            run = HostRun(args.host, work, f"close-{i}", "close_while_running.js", {"delay": (i % 5) * 20}, common)
            try:
                run.proc.wait(60)
            except subprocess.TimeoutExpired:
                run.proc.kill()
                run.proc.wait()
            run.log.close()
            statuses.append(run.proc.returncode)
            late += not script_results(run.records())
        print(f"      exit statuses {statuses}; the script finished after the window closed in {late} of 20 runs")
        check(statuses == [0] * 20, "20 runs closing the window while a test script runs exit with status 0", statuses)
    finally:
        wm.stop()
        service.stop()


def scenario_fullcopy(args, work):
    service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
    wm = WindowManager(work)
    try:
        if "<script" not in open(args.embedded_index, encoding="utf-8").read():
            print("[skip] full copy: the placeholder page is embedded (no client build)")
            return
        user_a = service.verified_account()
        user_b = service.verified_account()
        user_b["password"] = user_a["password"]
        today = datetime.date.today()
        next_month = (today.replace(day=1) + datetime.timedelta(days=32)).replace(day=3)
        old_day = today - datetime.timedelta(days=200)
        other = OtherClient(service.origin, user_a)
        old = other.create("两百天前的笔记", "只在全量缓存里", old_day.isoformat())
        kept = other.create("将被改名的笔记", "正文", today.isoformat())
        other.create("下个月的笔记", f"- [ ] 下月待办 @due({next_month.isoformat()})", next_month.isoformat())
        params = {"origin": service.origin, "emailA": user_a["email"], "emailB": user_b["email"],
                  "password": user_a["password"], "oldId": old["id"], "oldTitle": old["title"],
                  "changedTitle": "已在浏览器改名", "addedTitle": "浏览器新建的笔记", "addedTodo": "浏览器待办",
                  "offlineTitle": "离线时改的标题", "nextMonthDay": next_month.isoformat()}
        run = HostRun(args.host, work, "full-copy", "full_copy.js", params,
                      ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin])
        filled = run.wait_page("filled", timeout=90)
        check(filled is not None, "signing in fills the full copy (a baseline for the account)")
        if filled:
            other.call("PATCH", f"/api/notes/{kept['id']}", {"expected_rev": kept["rev"], "title": "已在浏览器改名",
                                                              "body_md": kept["body_md"], "note_date": kept["note_date"],
                                                              "completion_date": today.isoformat()})
            other.create("浏览器新建的笔记", f"- [ ] 浏览器待办 @due({today.isoformat()})", today.isoformat())
            # The next focus: the window loses the focus and gets it back (real X events).
            window = run.window()
            xdotool("windowminimize", "--sync", window, check_result=False)
            time.sleep(0.5)
            xdotool("windowactivate", "--sync", window, check_result=False)
            xdotool("windowfocus", "--sync", window, check_result=False)
        if run.wait_page("arrived", timeout=90):
            service.stop()
        if run.wait_page("queued", timeout=120):
            service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
            window = run.window()
            xdotool("windowactivate", "--sync", window, check_result=False)
        records = run.finish(timeout=240)
        results = script_results(records)
        check(len(results) == 1, "the full-copy script ran once", results)
        r = results[0] if results else {}
        print(f"      navigator.storage.estimate() in the host answers {r.get('estimate')!r}")
        check(set(r.get("filledTitles") or []) >= {"两百天前的笔记", "将被改名的笔记", "下个月的笔记"}
              and "下月待办" in (r.get("filledTodos") or []),
              "the snapshot brought every note of the account and its todos", r.get("uiError") or r)
        check(r.get("arrived") is True and r.get("cursorSource") == "incremental",
              "a note and a todo changed by another client arrive through the change feed on the next focus",
              r.get("uiError") or r)
        check(r.get("listFromCopy") is True, "with the service stopped, 全部笔记 lists the copy (a 200-day-old note too)",
              r.get("uiError") or r.get("uiText"))
        check((r.get("calendarLabel") or "").endswith("1 篇笔记，1 项未完成待办"),
              "with the service stopped, the calendar counts the copy's notes and open todos", r.get("calendarLabel"))
        check(r.get("openMessage") == "full copy" and r.get("titleEditable") is True,
              "the note opens from the copy, editable, with 正在查看 Windows 本地缓存…", r.get("uiError") or r)
        check(r.get("queued") is True, "the edit goes into the draft queue", r.get("uiError") or r.get("uiText"))
        check(r.get("replayed") is True, "the queued edit reaches the service once it is back", r.get("uiError") or r)
        served = other.call("GET", f"/api/notes/{old['id']}")
        check(served.get("title") == "离线时改的标题", "the service holds the edit made offline", served.get("title"))
        check(r.get("loginB") == 200 and r.get("baselineB") is True,
              "another account answering the session gets its own copy", r.get("uiError") or r)
        check(r.get("leftOfA") == 0, "nothing of the first account is left in mellora-fullsync", r.get("leftOfA"))
        check(r.get("accountShown") is True, "the window shows the other account", r.get("uiError") or r.get("uiText"))
    finally:
        wm.stop()
        service.stop()


def scenario_todoqueue(args, work):
    service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
    wm = WindowManager(work)
    try:
        if "<script" not in open(args.embedded_index, encoding="utf-8").read():
            print("[skip] todo queue: the placeholder page is embedded (no client build)")
            return
        user = service.verified_account()
        other = OtherClient(service.origin, user)
        today = datetime.date.today()
        due = today + datetime.timedelta(days=3)
        first = other.create("本周安排", "- [ ] 交水费\n- [ ] 订机票\n- [ ] 写年终总结\n", today.isoformat())
        second = other.create("冲突练习", "- [ ] 整理照片\n- [ ] 买绿植\n", today.isoformat())
        listed = other.call("GET", "/api/todos?done=false&limit=50")
        texts = sorted(t["text"] for t in listed["items"])
        check(texts == sorted(["交水费", "订机票", "写年终总结", "整理照片", "买绿植"]),
              "the task items of the two notes are the account's todos", texts)
        os.makedirs(args.artifacts, exist_ok=True)
        shots = {name: os.path.join(args.artifacts, f"host-todoqueue-{name}.png") for name in ("queued", "conflict")}
        for path in shots.values():
            if os.path.exists(path):
                os.remove(path)
        params = {"origin": service.origin, "email": user["email"], "password": user["password"],
                  "dueDate": due.isoformat(),
                  "first": {"id": first["id"], "todos": ["交水费", "订机票", "写年终总结"]},
                  "second": {"id": second["id"], "todos": ["整理照片", "买绿植"]}}
        common = ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin]

        def result_of(records, name):
            results = script_results(records)
            check(len(results) == 1, f"{name}: the script ran once", results)
            return results[0] if results else {}

        # 1. Signed in, the service stops, five writes are queued.
        run = HostRun(args.host, work, "todoqueue-queue", "todo_queue.js", dict(params, phase="queue"),
                      [*common, "--test-snapshot", shots["queued"]])
        if run.wait_page("ready", timeout=120):
            service.stop()
        r = result_of(run.finish(timeout=180), "queue")
        check(r.get("todosShown") is True, "the todo centre shows the todos", r.get("uiError") or r.get("uiText"))
        print(f"      the centre marks the queued todos 待同步: {r.get('overlay')!r}")
        queued = [e.get("title") for e in r.get("queued") or []]
        check(queued == ["标记为已完成", "置顶待办", f"更新排期至 {due.year}年{due.month}月{due.day}日周{'一二三四五六日'[due.weekday()]}",
                         "标记为已完成", "置顶待办"],
              "with the service stopped the queue panel lists the five queued commands in order",
              r.get("uiError") or r.get("queued"))
        check(all("等待同步" in (e.get("text") or "") for e in r.get("queued") or [None]),
              "each waits (等待同步)", r.get("queued"))
        check(os.path.exists(shots["queued"]), "a screenshot of the queue panel with the queued commands", shots["queued"])

        # Meanwhile, with the desktop closed, another client changes the second note.
        service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
        other = OtherClient(service.origin, user)
        changed = other.call("PATCH", f"/api/notes/{second['id']}",
                             {"expected_rev": second["rev"], "title": second["title"],
                              "body_md": "- [ ] 整理照片\n- [ ] 买绿植\n- [ ] 给花浇水\n",
                              "note_date": second["note_date"], "completion_date": today.isoformat()})
        service.stop()

        # 2. Restart with the service down; the service comes back.
        run = HostRun(args.host, work, "todoqueue-replay", "todo_queue.js", dict(params, phase="replay"),
                      [*common, "--test-snapshot", shots["conflict"]])
        if run.wait_page("offline", timeout=90):
            service = Service(args.server, work, os.path.join(work, "downloads"), args.service_origin)
            window = run.window()
            xdotool("windowminimize", "--sync", window, check_result=False)
            time.sleep(0.5)
            xdotool("windowactivate", "--sync", window, check_result=False)
            xdotool("windowfocus", "--sync", window, check_result=False)
        r = result_of(run.finish(timeout=240), "replay")
        check(r.get("offlineStart") is True and len(r.get("afterRestart") or []) == 5,
              "after a restart with the service down the five commands are still queued",
              r.get("uiError") or r.get("afterRestart"))
        settled = {e.get("title"): e.get("text") for e in r.get("settled") or []}
        check("需处理冲突" in (settled.get("标记为已完成") or "") and "等待同步" in (settled.get("置顶待办") or ""),
              "the stale completion is a conflict in the queue panel and holds the note's pin",
              r.get("uiError") or r.get("settled"))
        check(r.get("firstRev") == first["rev"] + 3, "the first note's rev rose by three", (first["rev"], r.get("firstRev")))
        check(r.get("secondRev") == changed["rev"] and "!p1" not in (r.get("secondBody") or ""),
              "the second note holds only the other client's change while the conflict stands",
              (changed["rev"], r.get("secondRev"), r.get("secondBody")))
        check("当前状态：未完成" in (r.get("review") or "") and "操作目标：标记为已完成" in (r.get("review") or ""),
              "the review shows the service's latest state", r.get("review"))
        check(os.path.exists(shots["conflict"]), "a screenshot of the queue panel with the conflict", shots["conflict"])

        revisions = other.call("GET", f"/api/notes/{first['id']}/revisions?limit=10")["items"]
        bodies = {x["rev"]: x["body_md"] for x in revisions}
        base = first["rev"]
        steps = [bodies.get(base + 1, ""), bodies.get(base + 2, ""), bodies.get(base + 3, "")]
        check(re.search(r"- \[x\] 交水费", steps[0]) and "!p1" not in steps[0]
              and re.search(r"订机票.*!p1", steps[1]) and "@due(" not in steps[1]
              and f"写年终总结 @due({due.isoformat()})" in steps[2] and base + 4 not in bodies,
              "each of the first note's commands reached the service once, in order (completion, pin, schedule)",
              steps)
        items = other.call("GET", "/api/todos?limit=50")["items"]

        def todo(text):
            return next((t for t in items if t["text"].startswith(text)), {})
        todos = {text: todo(text) for text in ("交水费", "订机票", "写年终总结")}
        check(todos["交水费"].get("done") is True and todos["订机票"].get("priority") == 1
              and todos["写年终总结"].get("due_date") == due.isoformat(),
              "the service's todos are done, pinned and scheduled", todos)

        # 3. Another start: the conflict is retried on the latest revision.
        r = result_of(run_host(args.host, work, "todoqueue-resolve", "todo_queue.js", dict(params, phase="resolve"),
                               common, timeout=180), "resolve")
        check(len(r.get("held") or []) == 2, "after another start the conflict still holds the pin",
              r.get("uiError") or r.get("held"))
        check(r.get("emptied") is True, "retried on the latest revision, the queue ends empty",
              r.get("uiError") or r.get("uiText"))
        served = other.call("GET", f"/api/notes/{second['id']}")
        revisions = {x["rev"]: x["body_md"] for x in
                     other.call("GET", f"/api/notes/{second['id']}/revisions?limit=10")["items"]}
        check(served["rev"] == changed["rev"] + 2
              and re.search(r"- \[x\] 整理照片", revisions.get(changed["rev"] + 1, ""))
              and "!p1" not in revisions.get(changed["rev"] + 1, "")
              and re.search(r"买绿植.*!p1", served["body_md"]) and "给花浇水" in served["body_md"],
              "the second note took the completion, then the held pin, over the other client's change",
              (changed["rev"], served["rev"], served["body_md"]))
    finally:
        wm.stop()
        service.stop()


def minisign_keys(work):
    pub, sec = os.path.join(work, "release.pub"), os.path.join(work, "release.key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", sec], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return pub, sec


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


class Release:
    """A signed build of the next version in the service's downloads, a tampered copy beside it, and
    a copy of the running build installed in its own directory."""

    def __init__(self, args, work, downloads, service):
        self.downloads, self.service, self.version = downloads, service, args.next_version
        pub, sec = minisign_keys(work)
        self.pubkey = base64.b64encode(open(pub, "rb").read()).decode()
        self.install = os.path.join(work, "install")
        os.makedirs(self.install)
        self.program = os.path.join(self.install, "mellora")
        shutil.copy2(args.host, self.program)
        self.original = sha256(self.program)

        self.package = os.path.join(downloads, f"mellora-{args.next_version}")
        shutil.copy2(args.next_host, self.package)
        subprocess.run(["minisign", "-S", "-s", sec, "-m", self.package, "-x", self.package + ".minisig"],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.signature = base64.b64encode(open(self.package + ".minisig", "rb").read()).decode()
        self.tampered = self.package + "-tampered"
        data = bytearray(open(self.package, "rb").read())
        data[len(data) // 2] ^= 0xFF
        open(self.tampered, "wb").write(bytes(data))

    def publish(self, path, notes="修复与改进"):
        """Offers the file at `path` (the package or its tampered copy) in /downloads/latest.json."""
        manifest = {"version": self.version, "notes": notes, "pub_date": "2026-01-05T08:00:00Z",
                    "platforms": {"linux-x86_64": {"url": f"{self.service.origin}/downloads/{os.path.basename(path)}",
                                                   "signature": self.signature}}}
        with open(os.path.join(self.downloads, "latest.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False)


def scenario_update(args, work):
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    service = Service(args.server, work, downloads, args.service_origin)
    try:
        release = Release(args, work, downloads, service)
        install, program, original, package = release.install, release.program, release.original, release.package

        def publish(url_name):
            release.publish(os.path.join(downloads, url_name))

        common = ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin,
                  "--update-pubkey", release.pubkey]
        params = {"version": args.version}

        publish(os.path.basename(release.tampered))
        records = run_host(program, work, "update-tampered", "update.js", params, common)
        results = script_results(records)
        check(len(results) == 1, "tampered: one script run", results)
        r = results[0] if results else {}
        check((r.get("offer") or {}).get("version") == args.next_version, "updater_check offers the newer version",
              r.get("offer"))
        check((r.get("error") or "").startswith("update signature verification failed"),
              "a tampered download is refused", r.get("error"))
        check(r.get("installed") is None, "nothing was installed", r)
        check(sha256(program) == original, "the program file is unchanged")
        check(sorted(os.listdir(install)) == ["mellora"], "no staged file is left behind", os.listdir(install))

        publish(os.path.basename(package))
        records = run_host(program, work, "update-good", "update.js", params, common)
        started = [x for x in records if x["type"] == "started"]
        check([s["version"] for s in started] == [args.version, args.next_version],
              "the host restarts into the new version", started)
        results = script_results(records)
        check(len(results) == 2, "two script runs (before and after the restart)", results)
        if results:
            r = results[0]
            check(r.get("installed") is True, "the signed update installs", r)
            check(r.get("events", [None])[0] == "Started" and r.get("events", [None])[-1] == "Finished"
                  and "Progress" in r.get("events", []), "download events Started, Progress…, Finished", r.get("events"))
            size = os.path.getsize(package)
            check(r.get("contentLength") == size and r.get("bytes") == size,
                  "Started carries the content length and the chunks add up to it", r)
        if len(results) == 2:
            check(results[1].get("version") == args.next_version, "app_version answers the new version", results[1])
        check(sha256(program) == sha256(package), "the program file is the signed build")
        check(os.access(program, os.X_OK), "the installed program is executable")
    finally:
        service.stop()


def seen_while_installing(records):
    """The last report of what the about page showed while it installed."""
    seen = [r["message"]["seen"] for r in records
            if r["type"] == "page" and isinstance(r.get("message"), dict) and r["message"].get("step") == "seen"]
    return seen[-1] if seen else {"labels": [], "progress": [], "status": []}


def resize_when_asked(run, width, height):
    """Resizes the host's window when its script asks (before its snapshot)."""
    if run.wait_page("resize", timeout=150):
        xdotool("windowsize", run.window(), width, height, check_result=False)


def scenario_about(args, work):
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    service = Service(args.server, work, downloads, args.service_origin)
    try:
        user = service.verified_account()
        release = Release(args, work, downloads, service)
        os.makedirs(args.artifacts, exist_ok=True)
        wide = os.path.join(args.artifacts, "host-about-1280x800.png")
        narrow = os.path.join(args.artifacts, "host-about-720x844.png")
        common = ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin,
                  "--update-pubkey", release.pubkey]
        params = {"version": args.version, "next": args.next_version, "notes": "修复与改进：关于页面的更新测试",
                  "email": user["email"], "password": user["password"]}

        release.publish(release.tampered, params["notes"])
        run = HostRun(release.program, work, "about-tampered", "about.js", {**params, "snapshotWidth": 1280},
                      [*common, "--test-snapshot", wide])
        resize_when_asked(run, 1280, 800)
        records = run.finish(180)
        results = script_results(records)
        check(len(results) == 1, "tampered: one script run", results)
        r = results[0] if results else {}
        check(r.get("versionShown") is True, "the about page shows the running version",
              r.get("uiError") or r.get("uiText"))
        check(r.get("serviceWorker") in ("absent", 0) and r.get("serviceWorkerAfter") in ("absent", 0),
              "no background worker is registered in the desktop host", r)
        check(r.get("offerShown") is True and r.get("notesShown") is True,
              "检查更新 offers the newer version with its release notes", r.get("uiError"))
        seen = r.get("seen") or {}
        check(any(label.startswith("正在下载") for label in seen.get("labels", [])) and seen.get("progress"),
              "the download shows its progress (button text and progress bar)", seen)
        check("最小化窗口不会中断下载；请保持应用运行。" in seen.get("status", []), "the downloading status line shows", seen)
        check(r.get("outcome") == "安装更新失败，请稍后重试。", "a tampered package is refused with the install failure text",
              r.get("outcome") or r.get("uiError"))
        check(r.get("offerKept") is True, "after the refusal the offer stays and can be tried again", r)
        check(sha256(release.program) == release.original, "the program file is unchanged")
        check(sorted(os.listdir(release.install)) == ["mellora"], "no staged file is left behind",
              os.listdir(release.install))
        check(os.path.exists(wide), "a screenshot of the about page at 1280x800 was written", wide)

        release.publish(release.package, params["notes"])
        run = HostRun(release.program, work, "about-signed", "about.js", {**params, "snapshotWidth": 720},
                      [*common, "--test-snapshot", narrow])
        resize_when_asked(run, 720, 844)
        records = run.finish(180)
        started = [x for x in records if x["type"] == "started"]
        check([s["version"] for s in started] == [args.version, args.next_version],
              "installing from the about page restarts the host into the new version", started)
        seen = seen_while_installing(records)
        check(any(label.startswith("正在下载") for label in seen["labels"]) and "正在安装更新…" in seen["labels"],
              "the install button shows the download, then the installation", seen)
        check("正在安装更新，完成后应用会重新启动。" in seen["status"], "the installing status line shows", seen)
        results = script_results(records)
        r = results[-1] if results else {}
        check(r.get("version") == args.next_version and r.get("versionShown") is True,
              "after the restart the about page shows the new version", r)
        check(sha256(release.program) == sha256(release.package), "the program file is the signed build")
    finally:
        service.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["window", "signals", "update", "about", "fullcopy", "todoqueue", "export"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--next-host", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--service-origin", required=True, help="the origin the host's client was built for")
    parser.add_argument("--version", required=True)
    parser.add_argument("--next-version", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--embedded-index", required=True, help="copy of the index.html the build embedded")
    args = parser.parse_args()
    if not os.path.exists(args.server):
        print(f"note service binary {args.server} is missing; build it first", file=sys.stderr)
        return 1
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under xvfb-run", file=sys.stderr)
        return 1
    if not shutil.which("xdotool"):
        print("xdotool is missing (scripts/setup installs it)", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix=f"mellora-host-{args.scenario}-")
    keep = False
    try:
        {"window": scenario_window, "signals": scenario_signals, "update": scenario_update, "about": scenario_about,
         "fullcopy": scenario_fullcopy, "todoqueue": scenario_todoqueue,
         "export": scenario_export}[args.scenario](args, work)
    except Exception as e:  # a crash of the driver is a failure with its reason
        check(False, f"scenario ran to the end ({type(e).__name__}: {e})")
    finally:
        if FAILURES:
            keep = True
            print(f"work directory kept for inspection: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    total = sum(1 for _ in FAILURES)
    print(f"{args.scenario}: {'FAILED' if total else 'passed'} ({total} failed checks)")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
