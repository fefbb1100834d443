#!/usr/bin/env python3
"""Drives the desktop host under X (run by CTest inside `xvfb-run -a`).

Scenarios:
  window  the host serves the embedded index.html with the bridge and the CSP,
          refuses commands outside the allow-list, signs in against the real
          note service, keeps cookies and IndexedDB across a restart, keeps
          navigation inside its origin, exports through the bridge, and
          minimises its window on request; a screenshot goes to test-artifacts/.
  update  a newer build signed with minisign is offered by the service's
          /downloads/latest.json; a tampered download is refused and the
          running version stays; the signed one is installed and the host
          restarts into it.

The host runs with --test-mode: after each page load it runs the given
JavaScript (as an async function body) and appends its result to a JSON-lines
file, together with window-state and navigation records.
"""
import argparse
import base64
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
import urllib.request

HOST_ORIGIN = "mellora://localhost"
FAILURES = []


def check(condition, what, detail=None):
    status = "ok  " if condition else "FAIL"
    print(f"[{status}] {what}" + ("" if condition or detail is None else f": {detail!r}"), flush=True)
    if not condition:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    def __init__(self, binary, work, downloads):
        self.port = free_port()
        self.origin = f"http://127.0.0.1:{self.port}"
        self.data = os.path.join(work, "service-data")
        static = os.path.join(work, "static")
        os.makedirs(static, exist_ok=True)
        self.log = open(os.path.join(work, "service.log"), "wb")
        self.proc = subprocess.Popen(
            [binary, "--listen", f"127.0.0.1:{self.port}", "--data-dir", self.data,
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


def run_host(program, work, name, script, params, extra_args=(), timeout=120):
    """Runs the host until it quits (following restarts); returns its records."""
    script_path = os.path.join(work, f"{name}.js")
    with open(script_path, "w", encoding="utf-8") as f:
        f.write(f"const P = {json.dumps(params)};\n")
        f.write(open(os.path.join(os.path.dirname(__file__), script), encoding="utf-8").read())
    output = os.path.join(work, f"{name}.jsonl")
    if os.path.exists(output):
        os.remove(output)
    log = open(os.path.join(work, f"{name}.log"), "wb")
    proc = subprocess.Popen(
        [program, "--test-mode", "--test-script", script_path, "--test-output", output, *extra_args],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check(False, f"{name}: host quits within {timeout} s")
    log.close()
    check(proc.returncode == 0, f"{name}: host exits with status 0", proc.returncode)
    records = []
    if os.path.exists(output):
        with open(output, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
    return records


def script_results(records):
    return [r.get("result", {"error": r.get("error")}) for r in records if r["type"] == "script"]


def scenario_window(args, work):
    service = Service(args.server, work, os.path.join(work, "downloads"))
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
        common = ["--data-dir", profile, "--service-origin", service.origin]
        params = {"origin": service.origin, "email": user["email"], "password": user["password"],
                  "marker": "persisted-" + user["username"]}

        records = run_host(args.host, work, "first-run", "first_run.js", params,
                           [*common, "--test-save-dir", saves, "--test-snapshot", snapshot])
        results = script_results(records)
        check(len(results) == 1, "first run: the test script ran once", results)
        r = results[0] if results else {}
        check(r.get("href") == "mellora://localhost/index.html", "serves index.html on mellora://localhost", r.get("href"))
        expected = open(args.embedded_index, encoding="utf-8").read()
        check(r.get("indexHtml") == expected, "the page is the embedded copy of index.html", (r.get("indexHtml") or "")[:80])
        check(f"connect-src 'self' {service.origin}" in (r.get("indexCsp") or ""),
              "index.html carries the CSP naming the service origin", r.get("indexCsp"))
        check(r.get("bridge") is True, "window.__MELLORA_HOST__ has invoke and listen", r.get("bridge"))
        if "<script" in expected:
            check(r.get("desktopShell") is True, "the page marks <html> with desktop-shell", r.get("desktopShell"))
        else:
            print("[skip] desktop-shell class: the placeholder page is embedded (no client build)")
        check(r.get("secure") is True, "the page is a secure context", r.get("secure"))
        check(r.get("cspBlocksEval") is True, "the content-security policy is applied (no eval)", r.get("cspBlocksEval"))
        check(r.get("version") == args.version, "app_version answers the build version", r.get("version"))
        check(r.get("refused") == "command not allowed: fs_read_file", "a command outside the allow-list is refused",
              r.get("refused"))
        check(r.get("exportEmpty") == "export filename is empty", "export_note_file refuses a blank filename",
              r.get("exportEmpty"))
        saved = os.path.join(saves, "导出.md")
        check(r.get("exportSaved") == saved, "export_note_file answers the saved path", r.get("exportSaved"))
        check(open(saved).read() == "# 新内容", "the export replaced the existing file entirely", open(saved).read())
        check(r.get("exportCancelled") is None and "exportCancelled" in r, "a cancelled export answers null",
              r.get("exportCancelled"))
        check(r.get("loginStatus") == 200, "sign-in against the local service succeeds", r.get("loginStatus"))
        check(r.get("meStatus") == 200, "the session cookie is sent back to the service", r.get("meStatus"))
        check(r.get("stayed") == "mellora://localhost/index.html", "a link to another origin does not navigate the view",
              r.get("stayed"))
        external = [x["uri"] for x in records if x["type"] == "external-open"]
        check(external == ["https://example.invalid/help"], "the link is handed to the system browser", external)
        check(os.path.exists(snapshot), "a screenshot of the window was written", snapshot)

        records = run_host(args.host, work, "second-run", "second_run.js", params, common)
        results = script_results(records)
        check(len(results) == 1, "second run: the test script ran once", results)
        r = results[0] if results else {}
        check(r.get("meStatus") == 200 and r.get("email") == user["email"],
              "the sign-in survives a restart of the host (cookie persisted)", r)
        check(r.get("marker") == params["marker"], "IndexedDB data survives a restart of the host", r.get("marker"))
        check(r.get("maximizedAfterToggle") is True and r.get("maximizedAtStart") is False,
              "window_toggle_maximize maximises and window_is_maximized reports it", r)
        check(r.get("hiddenAfterMinimize") is True, "window_minimize hides the page (window iconified)", r)
        states = [x for x in records if x["type"] == "window-state"]
        check(any(s.get("iconified") for s in states), "the window manager iconified the window", states)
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


def scenario_update(args, work):
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    service = Service(args.server, work, downloads)
    try:
        pub, sec = minisign_keys(work)
        install = os.path.join(work, "install")
        os.makedirs(install)
        program = os.path.join(install, "mellora")
        shutil.copy2(args.host, program)
        original = sha256(program)

        package = os.path.join(downloads, f"mellora-{args.next_version}")
        shutil.copy2(args.next_host, package)
        subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-x", package + ".minisig"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        signature = base64.b64encode(open(package + ".minisig", "rb").read()).decode()
        tampered = package + "-tampered"
        data = bytearray(open(package, "rb").read())
        data[len(data) // 2] ^= 0xFF
        open(tampered, "wb").write(bytes(data))

        def publish(url_name):
            manifest = {"version": args.next_version, "notes": "修复与改进", "pub_date": "2026-01-05T08:00:00Z",
                        "platforms": {"linux-x86_64": {"url": f"{service.origin}/downloads/{url_name}",
                                                       "signature": signature}}}
            with open(os.path.join(downloads, "latest.json"), "w", encoding="utf-8") as f:
                json.dump(manifest, f, ensure_ascii=False)

        pubkey = base64.b64encode(open(pub, "rb").read()).decode()
        common = ["--data-dir", os.path.join(work, "profile"), "--service-origin", service.origin,
                  "--update-pubkey", pubkey]
        params = {"version": args.version}

        publish(os.path.basename(tampered))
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["window", "update"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--next-host", required=True)
    parser.add_argument("--server", required=True)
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
    work = tempfile.mkdtemp(prefix=f"mellora-host-{args.scenario}-")
    keep = False
    try:
        {"window": scenario_window, "update": scenario_update}[args.scenario](args, work)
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
