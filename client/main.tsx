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
import { startFullCopy } from './fullcopy/start';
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
  // The desktop keeps the whole account on the machine; other shells skip this.
  startFullCopy();
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={client}>
        <ConfirmProvider>
          <App />
        </ConfirmProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}

start();
