// First start of the host with an empty profile: the host's own checks, then
// the real client: sign in through the form and write a note (its body typed
// with real keystrokes by run.py).
const r = {
  href: location.href,
  secure: window.isSecureContext,
  bridge: typeof bridge === 'object' && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function',
};
const page = await fetch('/index.html');
r.indexHtml = await page.text();
r.indexCsp = page.headers.get('Content-Security-Policy');
r.icon = await fetch('/pwa-icon.svg').then((res) => res.status, () => 'failed');
r.desktopShell = await until(() => document.documentElement.classList.contains('desktop-shell'), 15000);
r.version = await bridge.invoke('app_version');
r.refused = await bridge.invoke('fs_read_file', { path: '/etc/passwd' }).then(() => 'answered', (e) => e);
r.exportEmpty = await bridge.invoke('export_note_file', { defaultFilename: '   ', contentsBase64: 'aGVsbG8=' })
  .then(() => 'answered', (e) => e);
const utf8 = btoa(String.fromCharCode(...new TextEncoder().encode('# 新内容')));
r.exportSaved = await settle(bridge.invoke('export_note_file', { defaultFilename: '导出.md', contentsBase64: utf8 }));
r.exportCancelled = await settle(bridge.invoke('export_note_file', { defaultFilename: 'cancel.md', contentsBase64: utf8 }));
r.apiOnHostOrigin = await fetch('/api/auth/me').then((res) => `status ${res.status}`, (e) => e.name);
try {
  eval('1');
  r.cspBlocksEval = false;
} catch {
  r.cspBlocksEval = true;
}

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
await sleep(1000);
r.stayed = location.href;

try {
  // Sign in through the form.
  const email = await until(() => byLabel('邮箱'), 20000, 'the sign-in form');
  fill(email, P.email);
  fill(byLabel('密码'), P.password);
  email.form.requestSubmit();
  await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the main window');
  r.signedIn = true;

  // Write a note: the title through the field, the body with real keys.
  // The 920-pixel window has the narrow layout: open a list view first.
  (await until(() => button('最近修改'), 10000, '"最近修改"')).click();
  (await until(() => button('新建笔记') ?? button('写一篇笔记'), 10000, '"新建笔记"')).click();
  const title = await until(() => byLabel('笔记标题'), 10000, 'the title field');
  fill(title, P.title);
  const body = await until(() => byLabel('Markdown 正文'), 10000, 'the editor');
  body.focus();
  report({ step: 'type-body' });
  r.typed = await until(() => body.innerText.includes(P.body), 30000, 'the typed body');
  (await until(() => button('保存'), 5000, '"保存"')).click();
  r.saved = await until(() => hasText('版本 1'), 20000, 'the saved note');
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 400);
}
r.snapshot = true;
r.quit = true;
return r;
