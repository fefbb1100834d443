// First start of the host with an empty profile. `P` is prepended by run.py.
const bridge = window.__MELLORA_HOST__;
const until = async (test, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await test()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
};
const settle = (promise) => promise.then((value) => value, (error) => `error: ${error.message}`);
const r = {
  href: location.href,
  secure: window.isSecureContext,
  bridge: typeof bridge === 'object' && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function',
};
const page = await fetch('/index.html');
r.indexHtml = await page.text();
r.indexCsp = page.headers.get('Content-Security-Policy');
r.desktopShell = await until(() => document.documentElement.classList.contains('desktop-shell'), 15000);
r.version = await bridge.invoke('app_version');
r.refused = await bridge.invoke('fs_read_file', { path: '/etc/passwd' }).then(() => 'answered', (e) => e.message);
r.exportEmpty = await bridge.invoke('export_note_file', { defaultFilename: '   ', contentsBase64: 'aGVsbG8=' })
  .then(() => 'answered', (e) => e.message);
const utf8 = btoa(String.fromCharCode(...new TextEncoder().encode('# 新内容')));
r.exportSaved = await settle(bridge.invoke('export_note_file', { defaultFilename: '导出.md', contentsBase64: utf8 }));
r.exportCancelled = await settle(bridge.invoke('export_note_file', { defaultFilename: 'cancel.md', contentsBase64: utf8 }));
try {
  eval('1');
  r.cspBlocksEval = false;
} catch {
  r.cspBlocksEval = true;
}

const login = await fetch(`${P.origin}/api/auth/login`, {
  method: 'POST',
  credentials: 'include',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email: P.email, password: P.password, device_label: 'Linux · 浏览器', client_platform: 'desktop_app' }),
});
r.loginStatus = login.status;
r.meStatus = (await fetch(`${P.origin}/api/auth/me`, { credentials: 'include' })).status;

await new Promise((resolve, reject) => {
  const open = indexedDB.open('mellora-host-test', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const tx = open.result.transaction('kv', 'readwrite', { durability: 'strict' });
    tx.objectStore('kv').put(P.marker, 'marker');
    tx.oncomplete = () => { open.result.close(); resolve(); };
    tx.onerror = () => reject(tx.error);
  };
});

const link = document.createElement('a');
link.href = 'https://example.invalid/help';
link.textContent = 'help';
document.body.appendChild(link);
link.click();
link.remove();
await new Promise((resolve) => setTimeout(resolve, 1000));
r.stayed = location.href;

r.snapshot = true;
r.quit = true;
return r;
