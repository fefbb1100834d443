"""Hostile load against the note service, each figure next to a baseline
without the attack measured in the same run.

  1. Signed-in GET /api/auth/me p99 alone, then while 128 anonymous
     connections hammer register and attachment staging (heads announcing
     20 MiB bodies, then the bytes).
  2. The service's RSS (peak and current) under that attack.
  3. Another account's PATCH p99 alone, then while one account keeps 1,000
     unreferenced uploads and saves an 8 MiB note body again and again.

Usage: load.py ORIGIN PID OUTBOX_DIR
"""
import asyncio
import http.client
import json
import multiprocessing as mp
import os
import re
import sys
import time
import uuid

ORIGIN, PID, OUTBOX = sys.argv[1], int(sys.argv[2]), sys.argv[3]
HOST, PORT = re.match(r"http://([^:]+):(\d+)", ORIGIN).groups()
PORT = int(PORT)
SECONDS = float(os.environ.get("SECONDS_PER_PHASE", "10"))


def conn():
    return http.client.HTTPConnection(HOST, PORT, timeout=60)


def call(c, method, path, body=None, cookie=None, ctype="application/json", raw=None):
    headers = {}
    if cookie:
        headers["Cookie"] = cookie
    data = raw
    if body is not None:
        data = json.dumps(body).encode()
    if data is not None:
        headers["Content-Type"] = ctype
    c.request(method, path, body=data, headers=headers)
    r = c.getresponse()
    payload = r.read()
    return r.status, payload, r.getheader("Set-Cookie")


def sign_in(email):
    c = conn()
    password = "bench password 1"
    call(c, "POST", "/api/auth/register", {"username": email.split("@")[0], "email": email, "password": password})
    token = None
    for _ in range(100):
        for name in sorted(os.listdir(OUTBOX)):
            if "verify-email" in name:
                text = open(os.path.join(OUTBOX, name), encoding="utf-8").read()
                if email in text:
                    m = re.search(r"#verify-email/([A-Za-z0-9_-]+)", text)
                    if m:
                        token = m.group(1)
        if token:
            break
        time.sleep(0.05)
    call(c, "POST", "/api/auth/verify-email", {"token": token})
    st, _, cookie = call(c, "POST", "/api/auth/login", {"email": email, "password": password})
    assert st == 200, st
    return cookie.split(";")[0]


def p99(samples):
    s = sorted(samples)
    return s[min(len(s) - 1, int(len(s) * 0.99))] * 1000 if s else float("nan")


def measure(seconds, fn):
    out, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        t = time.monotonic()
        fn()
        out.append(time.monotonic() - t)
    return out


def rss_kb():
    fields = {}
    with open(f"/proc/{PID}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            fields[k] = v.strip()
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


# ------------------------------------------------------------ attackers

async def anon_register(stop):
    n = 0
    while time.monotonic() < stop:
        try:
            r, w = await asyncio.open_connection(HOST, PORT)
            while time.monotonic() < stop:
                body = json.dumps({"username": "x", "email": f"{uuid.uuid4()}@example.com", "password": "twelve chars!"}).encode()
                w.write(b"POST /api/auth/register HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                        b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
                await w.drain()
                head = await r.readuntil(b"\r\n\r\n")
                length = int(re.search(rb"(?i)content-length: (\d+)", head).group(1))
                await r.readexactly(length)
                n += 1
                if re.search(rb"(?i)connection: close", head):
                    break
            w.close()
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            await asyncio.sleep(0.01)
    return n


async def anon_stage(stop):
    chunk = b"\0" * (256 * 1024)
    n = 0
    while time.monotonic() < stop:
        try:
            r, w = await asyncio.open_connection(HOST, PORT)
            w.write(f"PUT /api/attachments/staging/{uuid.uuid4()} HTTP/1.1\r\nHost: x\r\n"
                    f"Content-Type: image/png\r\nContent-Length: {20 * 1024 * 1024}\r\n\r\n".encode())
            for _ in range(80):
                if r.at_eof() or time.monotonic() > stop:
                    break
                w.write(chunk)
                await w.drain()
            await asyncio.wait_for(r.read(4096), 5)
            n += 1
            w.close()
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            await asyncio.sleep(0.01)
    return n


def attack(seconds, result):
    async def main():
        stop = time.monotonic() + seconds
        tasks = [anon_register(stop) for _ in range(64)] + [anon_stage(stop) for _ in range(64)]
        done = await asyncio.gather(*tasks)
        result.put((sum(done[:64]), sum(done[64:])))
    asyncio.run(main())


def writer_attack(seconds, cookie, note_id, result):
    c = conn()
    # 1,000 tiny uploads nobody refers to yet
    for _ in range(1000):
        call(c, "PUT", f"/api/attachments/staging/{uuid.uuid4()}", cookie=cookie, ctype="image/png", raw=b"\x89PNG")
    st, body, _ = call(c, "GET", f"/api/notes/{note_id}", cookie=cookie)
    rev = json.loads(body)["rev"]
    big = "x" * (8 * 1024 * 1024 - 1024)
    stop, n = time.monotonic() + seconds, 0
    while time.monotonic() < stop:
        st, body, _ = call(c, "PATCH", f"/api/notes/{note_id}", {"expected_rev": rev, "body_md": big + str(n)}, cookie=cookie)
        if st == 200:
            rev = json.loads(body)["rev"]
        n += 1
    result.put(n)


def main():
    me_cookie = sign_in("reader@example.com")
    other_cookie = sign_in("other@example.com")
    heavy_cookie = sign_in("heavy@example.com")
    c = conn()
    _, body, _ = call(c, "POST", "/api/notes", {"title": "mine", "body_md": "x", "note_date": "2026-01-05"}, cookie=other_cookie)
    other_note = json.loads(body)
    _, body, _ = call(c, "POST", "/api/notes", {"title": "big", "body_md": "x", "note_date": "2026-01-05"}, cookie=heavy_cookie)
    heavy_note = json.loads(body)["id"]

    reader = conn()
    def me():
        st, _, _ = call(reader, "GET", "/api/auth/me", cookie=me_cookie)
        assert st == 200, st

    rev = [other_note["rev"]]
    patcher = conn()
    def patch():
        st, body, _ = call(patcher, "PATCH", f"/api/notes/{other_note['id']}",
                           {"expected_rev": rev[0], "body_md": f"edit {rev[0]}"}, cookie=other_cookie)
        assert st == 200, st
        rev[0] = json.loads(body)["rev"]

    base_me = measure(SECONDS, me)
    base_patch = measure(SECONDS, patch)
    rss_base, _ = rss_kb()

    q = mp.Queue()
    p = mp.Process(target=attack, args=(SECONDS + 2, q))
    p.start()
    time.sleep(1)
    reader = conn()
    attacked_me = measure(SECONDS, me)
    peak_during = max(rss_kb()[0], 0)
    p.join()
    registers, stagings = q.get()
    rss_after, rss_peak = rss_kb()

    q2 = mp.Queue()
    w = mp.Process(target=writer_attack, args=(SECONDS + 8, heavy_cookie, heavy_note, q2))
    w.start()
    time.sleep(6)  # the uploads go in first
    patcher = conn()  # the first one may have idled past the service's timeout
    attacked_patch = measure(SECONDS, patch)
    w.join()
    big_patches = q2.get()

    def row(name, base, attacked, goal):
        ok = "ok" if attacked < goal else "OVER GOAL"
        print(f"  {name:<46} baseline {base:8.1f} ms  attacked {attacked:8.1f} ms  ratio {attacked / base:6.1f}x  (goal < {goal} ms: {ok})")

    print(f"  attack: {registers} register answers and {stagings} staging attempts from 128 anonymous connections;"
          f" {big_patches} PATCHes of an 8 MiB body over 1,000 unreferenced uploads")
    row("GET /api/auth/me p99 (128 anonymous conns)", p99(base_me), p99(attacked_me), 50)
    row("other account's PATCH p99 (8 MiB saves)", p99(base_patch), p99(attacked_patch), 100)
    ok = "ok" if rss_peak < 100 * 1024 else "OVER GOAL"
    print(f"  RSS: before attack {rss_base / 1024:.1f} MiB, peak {rss_peak / 1024:.1f} MiB, after {rss_after / 1024:.1f} MiB"
          f"  (goal peak < 100 MiB: {ok})")
    print(f"  samples: me {len(base_me)}/{len(attacked_me)}, patch {len(base_patch)}/{len(attacked_patch)}")


if __name__ == "__main__":
    main()
