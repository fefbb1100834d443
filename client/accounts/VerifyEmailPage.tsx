import { useEffect, useId, useState, type FormEvent } from 'react';
import { ApiError, errorMessage } from '../core/api';
import { resendVerification, verifyEmail } from './authApi';
import { AuthLayout, Brand, BusyMark, FormError, Notice } from './AuthLayout';

type VerifyState = { kind: 'checking' } | { kind: 'success' } | { kind: 'invalid' | 'error'; message: string };

export interface MailLinkPageProps {
  /** The token from the address fragment. */
  token: string;
  /** Clears the fragment, which brings back the main application. */
  onDone(): void;
}

/** The page behind `#verify-email/<token>`. */
export function VerifyEmailPage({ token, onDone }: MailLinkPageProps) {
  const [state, setState] = useState<VerifyState>({ kind: 'checking' });
  const [email, setEmail] = useState('');
  const [resend, setResend] = useState<{ busy: boolean; notice: string | null; error: string | null }>({
    busy: false,
    notice: null,
    error: null,
  });
  const ids = useId();

  useEffect(() => {
    let current = true;
    setState({ kind: 'checking' });
    verifyEmail(token).then(
      () => current && setState({ kind: 'success' }),
      (error) => {
        if (!current) return;
        const kind = error instanceof ApiError && error.status === 400 ? 'invalid' : 'error';
        setState({ kind, message: errorMessage(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [token]);

  const sendAgain = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (resend.busy || email === '') return;
    setResend({ busy: true, notice: null, error: null });
    try {
      const message = await resendVerification(email);
      setResend({ busy: false, notice: message ?? '', error: null });
    } catch (error) {
      setResend({ busy: false, notice: null, error: errorMessage(error) });
    }
  };

  return (
    <AuthLayout sideNote>
      <Brand />
      <h1 className="auth-heading">
        <span>验证</span>
        <span>邮箱。</span>
      </h1>
      <p className="auth-description">验证邮箱后账户才会启用。验证链接有效期为 24 小时。</p>

      {state.kind === 'checking' ? (
        <p className="auth-progress" role="status">
          <BusyMark />
          正在验证邮箱…
        </p>
      ) : null}
      {state.kind === 'success' ? (
        <>
          <Notice>邮箱验证成功。现在可以使用邮箱和密码登录。</Notice>
          <button type="button" className="button button--primary button--wide" onClick={onDone}>
            去登录
          </button>
        </>
      ) : null}
      {state.kind === 'invalid' || state.kind === 'error' ? <FormError>{state.message}</FormError> : null}

      {state.kind !== 'success' ? (
        <form className="auth-form auth-form--secondary" onSubmit={sendAgain}>
          <div className="field">
            <label htmlFor={`${ids}-email`}>重新发送验证邮件</label>
            <input
              id={`${ids}-email`}
              type="email"
              name="email"
              autoComplete="email"
              placeholder="name@example.com"
              maxLength={320}
              required
              disabled={resend.busy}
              value={email}
              onChange={(event) => {
                setEmail(event.target.value);
                setResend((previous) => ({ ...previous, notice: null, error: null }));
              }}
            />
          </div>
          {resend.error ? <FormError>{resend.error}</FormError> : null}
          {resend.notice ? <Notice>{resend.notice}</Notice> : null}
          <button type="submit" className="button button--ghost button--wide" disabled={resend.busy || email === ''}>
            {resend.busy ? <BusyMark /> : null}
            <span>重新发送验证邮件</span>
          </button>
          {state.kind === 'invalid' ? <p className="auth-hint">你也可以返回登录页，或重新注册后再次尝试。</p> : null}
        </form>
      ) : null}
    </AuthLayout>
  );
}
