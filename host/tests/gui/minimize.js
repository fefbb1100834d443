// Minimising hides the page (the window manager iconifies the window).
await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 30000);
await bridge.invoke('window_minimize');
const hidden = await until(() => document.visibilityState === 'hidden', 10000);
return { hiddenAfterMinimize: Boolean(hidden), quit: true };
