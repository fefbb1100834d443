import { useState } from 'react';
import { errorMessage } from '../../core/api';
import { changePassword } from './settingsApi';
import { PASSWORD_MAX, passwordFormProblem, passwordFormReady } from './validation';
import { ErrorText, ResultText } from './widgets';

const EMPTY = { current: '', next: '', confirm: '' };

/** "修改密码": the current password, the new one twice. */
export function PasswordPage() {
  const [form, setForm] = useState(EMPTY);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);

  const field = (key: keyof typeof EMPTY) => ({
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });

  const submit = async () => {
    setError(null);
    setDone(null);
    const problem = passwordFormProblem(form);
    if (problem) {
      setError(problem);
      return;
    }
    setRunning(true);
    try {
      await changePassword(form.current, form.next);
      setForm(EMPTY);
      setDone('密码已更新，其他设备需要重新登录。');
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <form
      className="ml-settings-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!running && passwordFormReady(form)) void submit();
      }}
    >
      <label className="ml-settings-label">
        <span>当前密码</span>
        <input type="password" autoComplete="current-password" maxLength={PASSWORD_MAX} data-autofocus="" {...field('current')} />
      </label>
      <label className="ml-settings-label">
        <span>新密码（至少 12 个字符）</span>
        <input type="password" autoComplete="new-password" maxLength={PASSWORD_MAX} {...field('next')} />
      </label>
      <label className="ml-settings-label">
        <span>确认新密码</span>
        <input type="password" autoComplete="new-password" maxLength={PASSWORD_MAX} {...field('confirm')} />
      </label>
      <ErrorText text={error} />
      <ResultText text={done} />
      <div className="ml-settings-actions">
        <button type="submit" className="ml-btn ml-btn-primary" disabled={running || !passwordFormReady(form)}>
          更新密码
        </button>
      </div>
    </form>
  );
}
