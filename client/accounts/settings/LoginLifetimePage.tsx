import { useState } from 'react';
import { errorMessage } from '../../core/api';
import {
  DEVICE_KIND_LABELS,
  SESSION_LIFETIME_DAYS,
  SESSION_LIFETIME_LABELS,
  type SessionPlatform,
  type SessionPreferences,
} from '../../core/preferences';
import { saveSessionLifetimes } from './settingsApi';
import { ErrorText, ResultText } from './widgets';

const KINDS: readonly SessionPlatform[] = ['web', 'mobile_app', 'desktop_app'];

const pick = (prefs: SessionPreferences) => ({ web: prefs.web, mobile_app: prefs.mobile_app, desktop_app: prefs.desktop_app });

/** "登录有效期": one lifetime per device kind. */
export function LoginLifetimePage({ saved, offline }: { saved: SessionPreferences; offline: boolean }) {
  const [choice, setChoice] = useState(() => pick(saved));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const unchanged = KINDS.every((kind) => choice[kind] === saved[kind]);

  const save = async () => {
    setError(null);
    setDone(null);
    setSaving(true);
    try {
      await saveSessionLifetimes(choice);
      setDone('登录有效期设置已保存。');
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="ml-settings-form">
      <p className="ml-settings-note">
        分别设置网页、手机 App 和电脑桌面应用的登录时限。更改只对之后登录的设备生效，不会延长当前会话；退出登录、撤销会话或重置密码仍会提前使会话失效。
      </p>
      {offline ? <p className="ml-settings-note">联网后才能修改登录有效期。</p> : null}
      {KINDS.map((kind, index) => (
        <label key={kind} className="ml-settings-label">
          <span>{DEVICE_KIND_LABELS[kind]}</span>
          <select
            aria-label={`${DEVICE_KIND_LABELS[kind]}登录有效期`}
            value={choice[kind]}
            disabled={offline || saving}
            data-autofocus={index === 0 ? '' : undefined}
            onChange={(e) => setChoice((c) => ({ ...c, [kind]: Number(e.target.value) }))}
          >
            {SESSION_LIFETIME_DAYS.map((days) => (
              <option key={days} value={days}>
                {SESSION_LIFETIME_LABELS[days]}
              </option>
            ))}
          </select>
        </label>
      ))}
      <ErrorText text={error} />
      <ResultText text={done} />
      <div className="ml-settings-actions">
        <button type="button" className="ml-btn ml-btn-primary" disabled={offline || saving || unchanged} onClick={() => void save()}>
          {saving ? '保存中…' : '保存设置'}
        </button>
      </div>
    </div>
  );
}
