// Second start on the same profile: still signed in, the note written in
// the first run is there, and the window buttons and drag region work.
const r = {};
try {
  await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 30000, 'the main window (session kept)');
  r.signedIn = true;
  const me = await fetch(`${P.origin}/api/auth/me`, { credentials: 'include' });
  r.meStatus = me.status;
  if (me.ok) r.email = (await me.json()).email;

  // A real double click on the top bar's drag region maximises the window.
  const region = document.querySelector('.ml-topbar [data-mellora-drag-region]');
  r.dragRegionMarked = Boolean(region);
  if (region) {
    await sleep(500);
    const box = region.getBoundingClientRect();
    r.dragRegionWidth = Math.round(box.width);
    report({ step: 'double-click', x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
    r.maximizedByDoubleClick = Boolean(await until(() => bridge.invoke('window_is_maximized'), 10000));
    if (r.maximizedByDoubleClick) {
      await bridge.invoke('window_toggle_maximize');
      await until(async () => !(await bridge.invoke('window_is_maximized')), 5000);
    }
  }

  (await until(() => button('最近修改'), 10000, '"最近修改"')).click();
  const row = await until(
    () => [...document.querySelectorAll('button')].find((b) => visible(b) && b.textContent.includes(P.title)),
    20000, 'the note in "最近修改"');
  row.click();
  const title = await until(() => {
    const field = byLabel('笔记标题');
    return field && field.value === P.title ? field : null;
  }, 20000, 'the note opened');
  r.noteTitle = title.value;
  r.noteBody = (await until(() => {
    const body = byLabel('Markdown 正文');
    return body && body.innerText.includes(P.body) ? body.innerText : null;
  }, 20000, 'the note body')).trim();
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 400);
}

r.marker = await new Promise((resolve) => {
  const open = indexedDB.open('mellora-host-test', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  open.onerror = () => resolve(`error: ${open.error}`);
  open.onsuccess = () => {
    const get = open.result.transaction('kv').objectStore('kv').get('marker');
    get.onsuccess = () => { open.result.close(); resolve(get.result ?? null); };
    get.onerror = () => resolve(`error: ${get.error}`);
  };
});

r.maximizedAtStart = await bridge.invoke('window_is_maximized');
await bridge.invoke('window_toggle_maximize');
await until(() => bridge.invoke('window_is_maximized'), 5000);
r.maximizedAfterToggle = await bridge.invoke('window_is_maximized');
await bridge.invoke('window_toggle_maximize');
await until(async () => !(await bridge.invoke('window_is_maximized')), 5000);

r.snapshot = true;
r.quit = true;
await sleep(300);
return r;
