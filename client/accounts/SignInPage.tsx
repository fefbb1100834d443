import { useId, useState, type FormEvent } from 'react';
import { errorMessage } from '../core/api';
import { windowFailureText } from '../ui/WindowButtons';
import { PASSWORD_MISMATCH_TEXT, requestPasswordReset, resendVerification } from './authApi';
import { AuthLayout, Brand, BusyMark, FormError, Notice } from './AuthLayout';

export type SignInMode = 'signin' | 'register' | 'forgot';

/** The outcome of the last request the main application ran for this page. */
export interface AuthAttempt {
  busy: boolean;
  /** The failure text (errorMessage), or null. */
  error: string | null;
}

export interface SignInPageProps {
  signIn: AuthAttempt;
  registration: AuthAttempt & { notice: string | null };
  /** Signs in; rejects on failure (the text then arrives in `signIn.error`). */
  onSignIn(email: string, password: string): Promise<unknown>;
  /** Registers; resolves once the notice is there, rejects on failure. */
  onRegister(username: string, email: string, password: string): Promise<unknown>;
  /** Forgets the previous sign-in and registration outcomes. */
  onForgetAttempts(): void;
}

const MISMATCH = PASSWORD_MISMATCH_TEXT;

interface SideRequest {
  busy: boolean;
  notice: string | null;
  error: string | null;
}

const idle: SideRequest = { busy: false, notice: null, error: null };

/** The sign-in page: sign-in, registration and forgotten-password modes on one card. */
export function SignInPage({ signIn, registration, onSignIn, onRegister, onForgetAttempts }: SignInPageProps) {
  const [mode, setMode] = useState<SignInMode>('signin');
  const [username, setUsername] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const [forgot, setForgot] = useState<SideRequest>(idle);
  const [resend, setResend] = useState<SideRequest>(idle);
  const ids = useId();

  const registering = mode === 'register';
  const signingIn = mode === 'signin';
  const modeBusy = mode === 'forgot' ? forgot.busy : registering ? registration.busy : signIn.busy;
  const anyBusy = signIn.busy || registration.busy || forgot.busy || resend.busy;
  const registered = registering && registration.notice !== null;

  const submitDisabled =
    email === '' ||
    (mode === 'forgot'
      ? forgot.busy
      : modeBusy ||
        password === '' ||
        (registering && (username.trim() === '' || confirmation === '' || registered)));

  const requestError = mode === 'forgot' ? forgot.error : registering ? registration.error : signIn.error;
  const shownError = formError ?? (registering ? resend.error : null) ?? requestError;

  const edit = (setter: (value: string) => void) => (value: string) => {
    setter(value);
    setFormError(null);
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submitDisabled) return;
    if (mode === 'forgot') {
      setForgot({ busy: true, notice: null, error: null });
      try {
        const message = await requestPasswordReset(email);
        setForgot({ busy: false, notice: message || '如果该邮箱已注册，重置邮件已发送，请查收。', error: null });
      } catch (error) {
        setForgot({ busy: false, notice: null, error: errorMessage(error) });
      }
      return;
    }
    if (registering) {
      if (password !== confirmation) {
        setFormError(MISMATCH);
        return;
      }
      setFormError(null);
      try {
        await onRegister(username, email, password);
        setPassword('');
        setConfirmation('');
      } catch {
        // The failure text arrives through `registration.error`.
      }
      return;
    }
    setFormError(null);
    try {
      await onSignIn(email, password);
    } catch {
      // The failure text arrives through `signIn.error`.
    }
  };

  const sendVerificationAgain = async () => {
    setResend({ busy: true, notice: null, error: null });
    try {
      const message = await resendVerification(email);
      setResend({ busy: false, notice: message ?? '', error: null });
    } catch (error) {
      setResend({ busy: false, notice: null, error: errorMessage(error) });
    }
  };

  const toForgot = () => {
    setMode('forgot');
    setPassword('');
    setForgot(idle);
    setFormError(null);
  };

  const backFromForgot = () => {
    setMode('signin');
    setPassword('');
    setFormError(null);
  };

  const flipRegistration = () => {
    onForgetAttempts();
    setMode(registering ? 'signin' : 'register');
    setPassword('');
    setConfirmation('');
    setResend(idle);
    setFormError(null);
  };

  const description =
    mode === 'register'
      ? '创建你的笔记空间。完成邮箱验证后即可登录。'
      : mode === 'forgot'
        ? '输入账户邮箱，我们将发送重置链接。'
        : null;

  const submitLabel = mode === 'forgot' ? '发送重置邮件' : registering ? '创建账户' : '进入我的空间';
  const notice = mode === 'forgot' ? forgot.notice : registering ? registration.notice : null;

  return (
    <AuthLayout onWindowError={(error) => setFormError(windowFailureText(error))}>
      <Brand />
      {description ? <p className="auth-description">{description}</p> : null}
      <form className="auth-form" onSubmit={submit} noValidate={false}>
        {registering ? (
          <div className="field">
            <label htmlFor={`${ids}-username`}>用户名</label>
            <input
              id={`${ids}-username`}
              name="username"
              type="text"
              autoComplete="nickname"
              placeholder="输入你的用户名"
              maxLength={80}
              required
              disabled={anyBusy}
              value={username}
              onChange={(event) => edit(setUsername)(event.target.value)}
            />
          </div>
        ) : null}
        <div className="field">
          <label htmlFor={`${ids}-email`}>邮箱</label>
          <input
            id={`${ids}-email`}
            name="email"
            type="email"
            autoComplete={signingIn ? 'username' : 'email'}
            placeholder="name@example.com"
            maxLength={320}
            required
            disabled={anyBusy}
            value={email}
            onChange={(event) => edit(setEmail)(event.target.value)}
          />
        </div>
        {mode !== 'forgot' ? (
          <div className="field">
            <label htmlFor={`${ids}-password`}>密码</label>
            <input
              id={`${ids}-password`}
              name="password"
              type="password"
              autoComplete={registering ? 'new-password' : 'current-password'}
              placeholder={registering ? '至少输入 12 个字符' : '输入你的密码'}
              minLength={registering ? 12 : undefined}
              maxLength={1024}
              required
              disabled={anyBusy}
              value={password}
              onChange={(event) => edit(setPassword)(event.target.value)}
            />
          </div>
        ) : null}
        {registering ? (
          <div className="field">
            <label htmlFor={`${ids}-confirm`}>确认密码</label>
            <input
              id={`${ids}-confirm`}
              name="password-confirmation"
              type="password"
              autoComplete="new-password"
              placeholder="再次输入密码"
              minLength={12}
              maxLength={1024}
              required
              disabled={anyBusy}
              aria-describedby={`${ids}-help`}
              value={confirmation}
              onChange={(event) => edit(setConfirmation)(event.target.value)}
            />
            <p id={`${ids}-help`} className="field-help">
              密码至少 12 个字符。
            </p>
          </div>
        ) : null}

        {shownError ? <FormError>{shownError}</FormError> : null}
        {notice ? <Notice>{notice}</Notice> : null}
        {registering && resend.notice ? <Notice>{resend.notice}</Notice> : null}

        <button type="submit" className="button button--primary button--wide" disabled={submitDisabled} aria-busy={modeBusy}>
          {modeBusy ? <BusyMark /> : null}
          <span>{submitLabel}</span>
        </button>

        {registered ? (
          <button
            type="button"
            className="button button--ghost button--wide"
            disabled={resend.busy || email === ''}
            onClick={sendVerificationAgain}
          >
            {resend.busy ? <BusyMark /> : null}
            <span>重新发送验证邮件</span>
          </button>
        ) : null}
      </form>

      <div className="auth-links">
        {mode === 'forgot' ? (
          <p>
            想起密码了？
            <button type="button" className="link-button" disabled={forgot.busy} onClick={backFromForgot}>
              返回登录
            </button>
          </p>
        ) : (
          <>
            {signingIn ? (
              <button type="button" className="link-button link-button--quiet" disabled={anyBusy} onClick={toForgot}>
                忘记密码？
              </button>
            ) : null}
            <p>
              {signingIn ? '还没有账户？' : '已有账户？'}
              <button type="button" className="link-button" disabled={anyBusy} onClick={flipRegistration}>
                {signingIn ? '立即注册' : '返回登录'}
              </button>
            </p>
          </>
        )}
      </div>
    </AuthLayout>
  );
}
