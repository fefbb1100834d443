// First start while the note service is down: the error screen's text.
const heading = await until(() => [...document.querySelectorAll('h1')].find((h) => h.textContent === '暂时无法连接'), 30000);
const card = heading ? heading.closest('.status-card') : null;
return { errorScreen: Boolean(heading), text: card ? card.innerText : document.body.innerText.slice(0, 300), quit: true };
