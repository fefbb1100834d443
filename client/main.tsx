import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles/base.css';
import { App } from './App';
import { serviceOrigin } from './core/api';
import { queryClient } from './core/queryClient';
import { startSessionRuntime } from './core/session';
import { ConfirmProvider } from './ui/ConfirmDialog';
import { installBackKey } from './core/platform/backKey';
import { markShell, shellKind } from './core/platform/shellKind';
import { installTodoQueue } from './todoviews/todoQueue';
import { openOfflineDb } from './core/offlineDb';
import { registerOfflineWebApp } from './shell/offlineWebApp';

function start(): void {
  const root = document.getElementById('root');
  if (!root) throw new Error('the page has no #root element');

  // 1. Shell set-up: mark the page and take the Android back key.
  markShell(document, shellKind());
  installBackKey().catch((error) => console.error('installing the back key failed', error));
  // The offline web app's worker, at once rather than after the page has loaded.
  registerOfflineWebApp({ shell: shellKind(), navigator, document, window, reload: () => window.location.reload() });

  // 2. The service origin; a bad build setting stops the client here.
  try {
    serviceOrigin();
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    root.innerHTML = '';
    const text = document.createElement('pre');
    text.className = 'startup-error';
    text.textContent = message;
    root.appendChild(text);
    throw error;
  }

  // 3. The query cache, the session runtime, and the routed application.
  const client = queryClient();
  startSessionRuntime(client);
  installTodoQueue(client);
  const render = () =>
    createRoot(root).render(
      <StrictMode>
        <QueryClientProvider client={client}>
          <ConfirmProvider>
            <App />
          </ConfirmProvider>
        </QueryClientProvider>
      </StrictMode>,
    );
  // The desktop keeps the whole account on the machine, and its todo queue
  // works on the local database from the first screen on: both are there
  // before the window is drawn. Other shells fetch the database code when
  // they first need it.
  if (shellKind() !== 'desktop') {
    render();
    return;
  }
  Promise.all([openOfflineDb(), import('./fullcopy/start').then(({ startFullCopy }) => startFullCopy())])
    .catch((error: unknown) => console.error('starting the local copy failed', error))
    .finally(render);
}

start();
