// The desktop's full local copy against the real service: sign in, the copy
// fills; changes made by another client on the same account arrive on the
// next focus; with the service stopped the note list, the calendar and a
// note open from the copy, and an edit goes to the draft queue and reaches
// the service once it is back; another account answering the session leaves
// nothing of the first in "mellora-fullsync". run.py plays the other client,
// stops and restarts the service, and moves the focus with real input.
const r = {};
const FULL = 'mellora-fullsync';

// Raw IndexedDB reads of the copy (the page's own database, as stored).
const openDb = (name) =>
  new Promise((resolve, reject) => {
    const req = indexedDB.open(name);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
const rows = async (table) => {
  const db = await openDb(FULL);
  try {
    if (!db.objectStoreNames.contains(table)) return [];
    return await new Promise((resolve, reject) => {
      const req = db.transaction(table, 'readonly').objectStore(table).getAll();
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  } finally {
    db.close();
  }
};
const service = (path, init = {}) => fetch(P.origin + path, { credentials: 'include', ...init });
const serviceDown = async () => service('/api/auth/me').then(() => false, () => true);

try {
  // 1. Sign in through the form; the copy fills by itself.
  const email = await until(() => byLabel('邮箱'), 20000, 'the sign-in form');
  fill(email, P.emailA);
  fill(byLabel('密码'), P.password);
  email.form.requestSubmit();
  await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the main window');
  const me = await (await service('/api/auth/me')).json();
  r.accountA = me.id;
  try {
    if (!('storage' in navigator) || !navigator.storage) r.estimate = 'navigator.storage is absent';
    else if (typeof navigator.storage.estimate !== 'function') r.estimate = 'navigator.storage has no estimate()';
    else {
      const estimate = await navigator.storage.estimate();
      r.estimate = { quota: estimate.quota ?? null, usage: estimate.usage ?? null };
    }
  } catch (error) {
    r.estimate = `estimate failed: ${error}`;
  }
  await until(async () => (await rows('syncState')).some((row) => row.accountId === me.id), 30000, 'the copy’s baseline');
  const notesA = (await rows('notes')).filter((row) => row.accountId === me.id);
  r.filledTitles = notesA.map((row) => row.title).sort();
  r.filledTodos = (await rows('todos')).filter((row) => row.accountId === me.id).map((row) => row.text).sort();
  report({ step: 'filled' });

  // 2. run.py changes a note and adds one with a todo through its own
  // client, then moves the focus away from the window and back.
  r.arrived = Boolean(
    await until(
      async () => {
        const titles = (await rows('notes')).filter((row) => row.accountId === me.id).map((row) => row.title);
        const todos = (await rows('todos')).filter((row) => row.accountId === me.id).map((row) => row.text);
        return titles.includes(P.changedTitle) && titles.includes(P.addedTitle) && todos.some((t) => t.includes(P.addedTodo));
      },
      60000,
    ),
  );
  const state = (await rows('syncState')).find((row) => row.accountId === me.id);
  r.cursorSource = state && state.source;
  report({ step: 'arrived' });

  // 3. The service is stopped by run.py.
  await until(serviceDown, 30000, 'the service to stop');
  (await until(() => button('全部笔记'), 10000, '"全部笔记"')).click();
  const region = await until(() => document.querySelector('section[aria-label="全部笔记"]'), 10000, 'the all-notes list');
  r.listFromCopy = Boolean(await until(() => region.innerText.includes(P.oldTitle) && region.innerText.includes(P.addedTitle), 30000));
  // The 920-pixel window has the narrow layout: the calendar is in the drawer.
  const drawer = button('打开日历和主题树');
  if (drawer) drawer.click();
  (await until(() => button('下个月'), 10000, '"下个月"')).click();
  const cell = await until(
    () => [...document.querySelectorAll('[aria-label]')].find((el) => (el.getAttribute('aria-label') || '').startsWith(P.nextMonthDay)),
    10000,
    'the next month’s day',
  );
  r.calendarLabel = await until(() => {
    const label = cell.isConnected ? cell.getAttribute('aria-label') : null;
    return label && label.includes('项未完成待办') ? label : null;
  }, 20000);
  if (drawer) (await until(() => button('关闭侧边栏'), 10000, '"关闭侧边栏"')).click();

  const row = await until(
    () => [...(document.querySelector('section[aria-label="全部笔记"]') || document).querySelectorAll('button')].find((b) => b.textContent.includes(P.oldTitle)),
    10000,
    'the old note’s row',
  );
  row.click();
  r.openMessage = await until(() => (hasText('正在查看 Windows 本地缓存；已缓存笔记可编辑，保存后进入同步队列。') ? 'full copy' : null), 20000);
  const title = await until(() => byLabel('笔记标题'), 10000, 'the title field');
  r.titleEditable = !title.readOnly && !title.disabled;
  fill(title, P.offlineTitle);
  (await until(() => button('保存'), 5000, '"保存"')).click();
  r.queued = Boolean(await until(() => hasText('当前无法连接服务端，更改已保存在本地草稿队列。'), 20000));
  report({ step: 'queued' });

  // 4. run.py starts the service again; the draft replay sends the edit.
  await until(async () => !(await serviceDown()), 60000, 'the service to be back');
  r.replayed = Boolean(
    await until(async () => {
      const res = await service(`/api/notes/${encodeURIComponent(P.oldId)}`).catch(() => null);
      return res && res.ok && (await res.json()).title === P.offlineTitle;
    }, 90000),
  );

  // 5. Another account answers the session (its login made in this page).
  const login = await service('/api/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: P.emailB, password: P.password }),
  });
  r.loginB = login.status;
  const other = await (await service('/api/auth/me')).json();
  window.dispatchEvent(new Event('online'));
  r.baselineB = Boolean(await until(async () => (await rows('syncState')).some((s) => s.accountId === other.id), 30000));
  const left = async () => {
    let count = 0;
    for (const table of ['notes', 'todos', 'occurrences', 'attachments', 'syncState']) {
      count += (await rows(table)).filter((x) => x.accountId === me.id).length;
    }
    return count;
  };
  r.leftOfA = await left();
  r.accountShown = Boolean(await until(() => button(`账户设置：${other.username}`) || byLabel(`账户设置：${other.username}`), 20000));
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 600);
}
r.quit = true;
return r;
