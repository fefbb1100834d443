import { useId, useState, type FormEvent } from 'react';
import { errorMessage } from '../core/api';
import { PASSWORD_MISMATCH_TEXT, resetPassword } from './authApi';
import { AuthLayout, Brand, BusyMark, FormError, Notice } from './AuthLayout';
import type { MailLinkPageProps } from './VerifyEmailPage';

/** The page behind `#reset-password/<token>`. */
export function ResetPasswordPage({ token, onDone }: MailLinkPageProps) {
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const ids = useId();

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busy || password === '' || confirmation === '') return;
    if (password !== confirmation) {
      setError(PASSWORD_MISMATCH_TEXT);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await resetPassword(token, password);
      setDone(true);
      setPassword('');
      setConfirmation('');
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout sideNote>
      <Brand />
      <h1 className="auth-heading">
        <span>重置</span>
        <span>密码。</span>
      </h1>
      <p className="auth-description">
        为你的账户设置一个新密码。
        <br />
        重置成功后，所有已登录设备都需要重新登录。
      </p>
      {done ? (
        <>
          <Notice>密码已重置，请使用新密码登录。</Notice>
          <button type="button" className="button button--primary button--wide" onClick={onDone}>
            去登录
          </button>
        </>
      ) : (
        <form className="auth-form" onSubmit={submit}>
          <div className="field">
            <label htmlFor={`${ids}-new`}>新密码</label>
            <input
              id={`${ids}-new`}
              type="password"
              name="new-password"
              autoComplete="new-password"
              placeholder="至少输入 12 个字符"
              minLength={12}
              maxLength={1024}
              required
              disabled={busy}
              value={password}
              onChange={(event) => {
                setPassword(event.target.value);
                setError(null);
              }}
            />
          </div>
          <div className="field">
            <label htmlFor={`${ids}-confirm`}>确认密码</label>
            <input
              id={`${ids}-confirm`}
              type="password"
              name="new-password-confirmation"
              autoComplete="new-password"
              placeholder="再次输入新密码"
              minLength={12}
              maxLength={1024}
              required
              disabled={busy}
              aria-describedby={`${ids}-help`}
              value={confirmation}
              onChange={(event) => {
                setConfirmation(event.target.value);
                setError(null);
              }}
            />
            <p id={`${ids}-help`} className="field-help">
              密码至少 12 个字符。
            </p>
          </div>
          {error ? <FormError>{error}</FormError> : null}
          <button
            type="submit"
            className="button button--primary button--wide"
            disabled={busy || password === '' || confirmation === ''}
            aria-busy={busy}
          >
            {busy ? <BusyMark /> : null}
            <span>设置新密码</span>
          </button>
        </form>
      )}
    </AuthLayout>
  );
}
