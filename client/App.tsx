import { lazy, Suspense, useEffect, useState } from 'react';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { errorMessage } from './core/api';
import { clearFragment, parseRoute, type Route } from './core/sessionRoute';
import { refreshSession, register, signIn } from './core/session';
import { useSessionQuery } from './core/sessionHooks';
import { SignInPage } from './accounts/SignInPage';
import { VerifyEmailPage } from './accounts/VerifyEmailPage';
import { ResetPasswordPage } from './accounts/ResetPasswordPage';
import { MainWindow } from './shell/MainWindow';
import { FullPageWindowChrome } from './ui/WindowButtons';

function useRoute(): Route {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash));
  useEffect(() => {
    const onChange = () => setRoute(parseRoute(window.location.hash));
    window.addEventListener('hashchange', onChange);
    return () => window.removeEventListener('hashchange', onChange);
  }, []);
  return route;
}

/** Routes by the address fragment, again on every change of it. */
export function App() {
  const route = useRoute();
  switch (route.page) {
    case 'reset-password':
      return <ResetPasswordPage key={route.token} token={route.token} onDone={clearFragment} />;
    case 'verify-email':
      return <VerifyEmailPage token={route.token} onDone={clearFragment} />;
    case 'share':
      return (
        <Suspense fallback={<SharePageLoading />}>
          <SharePage key={route.token} token={route.token} />
        </Suspense>
      );
    default:
      return <SessionGate />;
  }
}

// The public share page brings the editor with it; the application does not wait for it.
const SharePage = lazy(() => import('./sharing/SharePage'));

function SharePageLoading() {
  return (
    <div className="status-screen">
      <p className="status-text" role="status">
        正在加载分享内容…
      </p>
    </div>
  );
}

/** Shows, by the state of ["session"], what the signed-in state calls for. */
export function SessionGate() {
  const session = useSessionQuery();
  const client = useQueryClient();

  const signInMutation = useMutation({
    mutationFn: ({ email, password }: { email: string; password: string }) => signIn(email, password, client),
  });
  const registerMutation = useMutation({
    mutationFn: ({ username, email, password }: { username: string; email: string; password: string }) =>
      register(username, email, password),
  });

  if (session.data === undefined) {
    if (session.isError && !session.isFetching) {
      return <ErrorScreen message={errorMessage(session.error)} onRetry={() => void refreshSession(client)} />;
    }
    return <ConnectingScreen />;
  }

  if (session.data === null) {
    return (
      <SignInPage
        signIn={{
          busy: signInMutation.isPending,
          error: signInMutation.isError ? errorMessage(signInMutation.error) : null,
        }}
        registration={{
          busy: registerMutation.isPending,
          error: registerMutation.isError ? errorMessage(registerMutation.error) : null,
          notice: registerMutation.isSuccess ? registerMutation.data.message : null,
        }}
        onSignIn={(email, password) => signInMutation.mutateAsync({ email, password })}
        onRegister={(username, email, password) => registerMutation.mutateAsync({ username, email, password })}
        onForgetAttempts={() => {
          signInMutation.reset();
          registerMutation.reset();
        }}
      />
    );
  }

  // One main window per account: another account answering the session
  // starts from a fresh window, with nothing of the previous account's open
  // note, text or navigation left in it.
  return <MainWindow key={session.data.id} user={session.data} />;
}

/** "正在连接笔记服务…" while the session is read. */
export function ConnectingScreen() {
  return (
    <div className="status-screen">
      <FullPageWindowChrome />
      <div className="status-card" role="status">
        <span className="spinner" aria-hidden="true" />
        <p className="status-text">正在连接笔记服务…</p>
      </div>
    </div>
  );
}

/** The session could not be read: the failure and "重试". */
export function ErrorScreen({ message, onRetry }: { message: string; onRetry(): void }) {
  return (
    <div className="status-screen">
      <FullPageWindowChrome />
      <div className="status-card">
        <span className="status-mark" aria-hidden="true">
          !
        </span>
        <h1 className="status-heading">暂时无法连接</h1>
        <p className="status-text">{message}</p>
        <button type="button" className="button button--primary" onClick={onRetry}>
          重试
        </button>
      </div>
    </div>
  );
}
