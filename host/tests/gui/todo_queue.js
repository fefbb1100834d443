// The todo command queue in the desktop host against the real service, in
// three starts of the host on one profile (P.phase):
//   queue    sign in; the task items of the notes are todos; run.py stops
//            the service; a completion, a pin and a schedule of one note and
//            a completion and a pin of another are queued from the todo
//            centre and the queue panel lists them.
//   replay   start with the service down (the queue is still there); run.py
//            starts the service (another client has meanwhile changed the
//            second note) and moves the focus; the first note's commands are
//            sent, the second note's completion is a conflict that holds its
//            pin. The conflict is reviewed in the queue panel.
//   resolve  start with the service up: the conflict is still held; it is
//            retried on the latest revision and the queue ends empty.
const r = { phase: P.phase };
const service = (path, init = {}) => fetch(P.origin + path, { credentials: 'include', ...init });
const serviceUp = async () => service('/api/auth/me').then(() => true, () => false);
const note = async (id) => (await service(`/api/notes/${encodeURIComponent(id)}`)).json();
const centre = () => document.querySelector('section[aria-label="待办事项"]') || document.querySelector('[aria-label="待办事项"]') || document;
const inCentre = (name) => [...centre().querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === name && visible(el) && !el.disabled) ?? null;
const queueEntries = () => {
  const panel = document.querySelector('[role="dialog"][aria-label="本地同步队列"]');
  if (!panel) return null;
  return [...panel.querySelectorAll('li.ml-queue-entry')].map((li) => ({
    title: li.getAttribute('aria-label'),
    text: li.innerText,
    el: li,
  }));
};
const entriesShown = () => (queueEntries() || []).map(({ title, text }) => ({ title, text }));
const openQueue = async () => {
  if (queueEntries()) return;
  const account = await until(
    () => [...document.querySelectorAll('button')].find((b) => visible(b) && (b.getAttribute('aria-label') || '').startsWith('账户设置：')),
    15000,
    'the account button',
  );
  account.click();
  (await until(
    () => [...document.querySelectorAll('button')].find((b) => visible(b) && !b.disabled && /^本地同步队列（\d+）$/.test(b.textContent.trim())),
    10000,
    '"本地同步队列（N）"',
  )).click();
  await until(() => queueEntries(), 10000, 'the queue panel');
};
const queueCount = (n) => hasText(`${n} 条待办操作保存在本机队列。`);
const step = async (what, act, done) => {
  await act();
  await until(done, 20000, what);
};
const openSettings = async (text) => (await until(() => inCentre(`打开待办设置：${text}`), 20000, `the todo ${text}`)).click();

try {
  if (P.phase === 'queue') {
    const email = await until(() => byLabel('邮箱'), 20000, 'the sign-in form');
    fill(email, P.email);
    fill(byLabel('密码'), P.password);
    email.form.requestSubmit();
    await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the main window');
    // The task items show in the centre as todos.
    r.todosShown = Boolean(
      await until(() => P.first.todos.concat(P.second.todos).every((t) => inCentre(`完成「${t}」`)), 30000, 'the todos in the centre'),
    );
    // The full copy holds them (the offline listing reads it).
    await until(
      async () =>
        new Promise((resolve) => {
          const open = indexedDB.open('mellora-fullsync');
          open.onerror = () => resolve(false);
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains('todos')) return resolve(false);
            const all = db.transaction('todos').objectStore('todos').getAll();
            all.onsuccess = () => {
              const texts = all.result.map((t) => t.text || '');
              db.close();
              resolve(P.second.todos.every((t) => texts.some((x) => x.includes(t))));
            };
            all.onerror = () => resolve(false);
          };
        }),
      30000,
      'the full copy’s todos',
    );
    report({ step: 'ready' });

    await until(async () => !(await serviceUp()), 30000, 'the service to stop');
    const [pay, book, write] = P.first.todos;
    const [photos, plants] = P.second.todos;
    await step('the completion queued', async () => (await until(() => inCentre(`完成「${pay}」`), 20000, pay)).click(), () => queueCount(1));
    await step(
      'the pin queued',
      async () => {
        await openSettings(book);
        (await until(() => inCentre(`将「${book}」置顶`), 10000, 'the pin button')).click();
      },
      () => queueCount(2),
    );
    await step(
      'the schedule queued',
      async () => {
        await openSettings(write);
        const form = await until(() => centre().querySelector('form[aria-label="调整待办排期与备注"]'), 10000, 'the schedule form');
        const label = [...form.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('截止日期'));
        fill(label.querySelector('input') || document.getElementById(label.htmlFor), P.dueDate);
        (await until(() => [...form.querySelectorAll('button')].find((b) => b.textContent.trim() === '保存排期' && !b.disabled), 10000, '"保存排期"')).click();
      },
      () => queueCount(3),
    );
    await step('the second note’s completion queued', async () => (await until(() => inCentre(`完成「${photos}」`), 20000, photos)).click(), () => queueCount(4));
    await step(
      'the second note’s pin queued',
      async () => {
        await openSettings(plants);
        (await until(() => inCentre(`将「${plants}」置顶`), 10000, 'the pin button')).click();
      },
      () => queueCount(5),
    );
    // The last write's attempt ends (its settings panel closes) before the panel opens.
    await until(() => !centre().querySelector('section[aria-label^="待办设置："]'), 60000, 'the last write to end');
    r.overlay = await until(() => (centre().innerText.match(/待同步/g) || []).length >= 5, 20000);
    await openQueue();
    r.queued = await until(() => (queueEntries().length === 5 ? entriesShown() : null), 15000, 'five queue entries');
    r.serviceDownAtEnd = !(await serviceUp());
    await sleep(1000);
    r.panelOpenAtEnd = Boolean(queueEntries());
    r.snapshot = true;
    await sleep(500);
  } else if (P.phase === 'replay') {
    await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 30000, 'the main window (offline start)');
    r.offlineStart = !(await serviceUp());
    await openQueue();
    r.afterRestart = await until(() => (queueEntries().length === 5 ? entriesShown() : null), 15000, 'five queue entries after the restart');
    report({ step: 'offline' });

    // run.py starts the service and moves the focus.
    await until(serviceUp, 60000, 'the service to be back');
    r.settled = await until(
      () => {
        const e = queueEntries();
        if (!e || e.length !== 2) return null;
        const conflict = e.find((x) => x.text.includes('需处理冲突'));
        const waiting = e.find((x) => !x.text.includes('需处理冲突') && x.text.includes('等待同步'));
        return conflict && waiting ? entriesShown() : null;
      },
      120000,
      'the conflict and the held pin',
    );
    // What the service holds at this point.
    const first = await note(P.first.id);
    const second = await note(P.second.id);
    r.firstRev = first.rev;
    r.secondRev = second.rev;
    r.secondBody = second.body_md;
    const conflict = queueEntries().find((x) => x.text.includes('需处理冲突')).el;
    (await until(() => [...conflict.querySelectorAll('button')].find((b) => b.textContent.includes('检查服务端最新状态') && !b.disabled), 10000, '"检查服务端最新状态"')).click();
    r.review = await until(() => {
      const entry = queueEntries()?.find((x) => x.text.includes('需处理冲突'));
      return entry && entry.el.querySelector('[aria-label="服务端最新状态"]') && entry.text.includes('按最新版本重新提交') ? entry.text : null;
    }, 60000, 'the review');
    r.snapshot = true;
    await sleep(500);
  } else if (P.phase === 'resolve') {
    await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 30000, 'the main window');
    await sleep(3000); // the start's replay runs; the held commands must stay
    await openQueue();
    r.held = await until(() => (queueEntries().length === 2 ? entriesShown() : null), 15000, 'the two held entries');
    const conflictEntry = () => queueEntries()?.find((x) => x.text.includes('需处理冲突'))?.el;
    (await until(() => [...(conflictEntry()?.querySelectorAll('button') ?? [])].find((b) => b.textContent.includes('检查服务端最新状态') && !b.disabled), 20000, '"检查服务端最新状态"')).click();
    (await until(() => [...(conflictEntry()?.querySelectorAll('button') ?? [])].find((b) => b.textContent.includes('按最新版本重新提交') && !b.disabled), 60000, '"按最新版本重新提交"')).click();
    const dialog = await until(
      () => [...document.querySelectorAll('[role="dialog"],[role="alertdialog"]')].find((d) => d.innerText.includes('按服务端最新版本重试？')),
      10000,
      'the confirmation',
    );
    r.confirmText = dialog.innerText;
    (await until(() => [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '确认并重试'), 5000, '"确认并重试"')).click();
    r.emptied = Boolean(await until(() => queueEntries() && queueEntries().length === 0 && hasText('没有等待同步的内容。'), 60000, 'the empty queue'));
    r.message = document.querySelector('[role="dialog"][aria-label="本地同步队列"] [role="status"]')?.innerText ?? null;
  }
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 800);
}
r.quit = true;
return r;
