// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SignInPage } from './SignInPage';

afterEach(cleanup);

// Plays the main application's part: keeps the registration outcome.
function Harness({ register }: { register: (u: string, e: string, p: string) => Promise<{ message: string }> }) {
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  return (
    <SignInPage
      signIn={{ busy: false, error: null }}
      registration={{ busy: false, error, notice }}
      onSignIn={async () => {}}
      onRegister={async (u, e, p) => {
        try {
          const answer = await register(u, e, p);
          setNotice(answer.message);
        } catch (failure) {
          setError((failure as Error).message);
          throw failure;
        }
      }}
      onForgetAttempts={() => {
        setNotice(null);
        setError(null);
      }}
    />
  );
}

const field = (label: string) => screen.getByLabelText(label, { exact: true }) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = () => screen.getByRole('button', { name: '创建账户' }) as HTMLButtonElement;

function openRegistration(register = vi.fn(async () => ({ message: '注册成功，请查收验证邮件。' }))) {
  render(<Harness register={register} />);
  fireEvent.click(screen.getByRole('button', { name: '立即注册' }));
  return register;
}

describe('SignInPage registration', () => {
  it('keeps the submit button disabled for a user name of spaces', () => {
    openRegistration();
    type('用户名', '   ');
    type('邮箱', 'a@example.test');
    type('密码', 'correct horse battery');
    type('确认密码', 'correct horse battery');
    expect(submit().disabled).toBe(true);
    type('用户名', ' 小林 ');
    expect(submit().disabled).toBe(false);
  });

  it('catches a password mismatch before sending anything', async () => {
    const register = openRegistration();
    type('用户名', '小林');
    type('邮箱', 'a@example.test');
    type('密码', 'correct horse battery');
    type('确认密码', 'correct horse battery!');
    await act(async () => fireEvent.click(submit()));
    expect(screen.getByRole('alert').textContent).toBe('两次输入的密码不一致。');
    expect(register).not.toHaveBeenCalled();
    // Typing clears the form's own error.
    type('确认密码', 'correct horse battery');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('after a registration empties the passwords and stays disabled until the mode is switched', async () => {
    const register = openRegistration();
    type('用户名', ' 小林 ');
    type('邮箱', 'a@example.test');
    type('密码', 'correct horse battery');
    type('确认密码', 'correct horse battery');
    await act(async () => fireEvent.click(submit()));
    expect(register).toHaveBeenCalledWith(' 小林 ', 'a@example.test', 'correct horse battery');
    expect(screen.getByText('注册成功，请查收验证邮件。')).toBeTruthy();
    expect(field('密码').value).toBe('');
    expect(field('确认密码').value).toBe('');
    expect(screen.getByRole('button', { name: '重新发送验证邮件' })).toBeTruthy();
    type('密码', 'another long password');
    type('确认密码', 'another long password');
    expect(submit().disabled).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: '返回登录' }));
    fireEvent.click(screen.getByRole('button', { name: '立即注册' }));
    type('密码', 'another long password');
    type('确认密码', 'another long password');
    expect(submit().disabled).toBe(false);
    expect(screen.queryByText('注册成功，请查收验证邮件。')).toBeNull();
  });

  it('shows the service refusal as the error line and keeps the fields', async () => {
    openRegistration(vi.fn(async () => Promise.reject(new Error('该用户名不可用。'))));
    type('用户名', '小林');
    type('邮箱', 'a@example.test');
    type('密码', 'correct horse battery');
    type('确认密码', 'correct horse battery');
    await act(async () => fireEvent.click(submit()));
    expect(screen.getByRole('alert').textContent).toBe('该用户名不可用。');
    expect(field('密码').value).toBe('correct horse battery');
  });
});

describe('SignInPage modes', () => {
  it('shows the description and button of each mode', () => {
    render(<Harness register={vi.fn()} />);
    expect(screen.getByRole('button', { name: '进入我的空间' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Mellora' }).getAttribute('href')).toBe('/');
    fireEvent.click(screen.getByRole('button', { name: '忘记密码？' }));
    expect(screen.getByText('输入账户邮箱，我们将发送重置链接。')).toBeTruthy();
    expect(screen.queryByLabelText('密码', { exact: true })).toBeNull();
    const send = screen.getByRole('button', { name: '发送重置邮件' }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    type('邮箱', 'a@example.test');
    expect(send.disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '返回登录' }));
    expect(screen.getByRole('button', { name: '进入我的空间' })).toBeTruthy();
  });
});
