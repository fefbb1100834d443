import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorMessage } from '../../core/api';
import { DEVICE_KIND_LABELS, type SessionPlatform } from '../../core/preferences';
import { listSignedInDevices, revokeSignedInDevice, SESSIONS_KEY, type SignedInDevice } from './settingsApi';
import { ErrorText } from './widgets';

const TIME = new Intl.DateTimeFormat('zh-CN', { dateStyle: 'medium', timeStyle: 'short' });

/** A medium Chinese date with a short time; the text as it came when it is no time. */
export function deviceTime(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : TIME.format(time);
}

/** "{kind label} · " + "当前设备 · " + "登录于 {created_at}". */
export function deviceLine(device: SignedInDevice): string {
  const kind = DEVICE_KIND_LABELS[device.client_platform as SessionPlatform];
  return `${kind ? `${kind} · ` : ''}${device.is_current ? '当前设备 · ' : ''}登录于 ${deviceTime(device.created_at)}`;
}

const INTRO = '每台设备按登录时对应的平台设置到期；更改有效期只影响之后的登录。 撤销设备后，该设备下次访问时需要重新登录。';

/** "已登录设备": the account's logins, each but the current one revocable. */
export function DevicesPage({ offline }: { offline: boolean }) {
  return (
    <section className="ml-settings-section" aria-labelledby="ml-settings-devices">
      <h3 id="ml-settings-devices">已登录设备</h3>
      <p className="ml-settings-note">{INTRO}</p>
      {offline ? <p className="ml-settings-note">联网后才能查看已登录设备。</p> : <DeviceList />}
    </section>
  );
}

function DeviceList() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: SESSIONS_KEY, queryFn: listSignedInDevices });
  const [revoking, setRevoking] = useState<string | null>(null);
  const [revokeError, setRevokeError] = useState<string | null>(null);

  const revoke = async (id: string) => {
    setRevokeError(null);
    setRevoking(id);
    try {
      await revokeSignedInDevice(id);
    } catch (failure) {
      setRevokeError(errorMessage(failure));
    } finally {
      setRevoking(null);
      await client.invalidateQueries({ queryKey: SESSIONS_KEY });
    }
  };

  const devices = query.data ?? [];
  return (
    <>
      <p className="ml-settings-note">当前设备不能从此处撤销；如需退出，请使用账户设置中的“退出登录”。</p>
      <ErrorText text={query.error ? errorMessage(query.error) : revokeError} />
      {query.isPending ? <p className="ml-settings-note">正在加载设备…</p> : null}
      {query.isSuccess && devices.length === 0 ? <p className="ml-settings-note">没有有效的登录会话。</p> : null}
      {devices.length > 0 ? (
        <ul className="ml-settings-devices">
          {devices.map((device) => (
            <li key={device.id} className="ml-settings-device">
              <div>
                <strong>{device.device_label.trim() || '未知设备'}</strong>
                <span>{deviceLine(device)}</span>
                <span>会话到期于 {deviceTime(device.expires_at)}</span>
              </div>
              {device.is_current ? (
                <span className="ml-settings-badge">当前设备</span>
              ) : (
                <button
                  type="button"
                  className="ml-btn ml-btn-small ml-btn-danger-quiet"
                  disabled={revoking !== null}
                  onClick={() => void revoke(device.id)}
                >
                  撤销
                </button>
              )}
            </li>
          ))}
        </ul>
      ) : null}
    </>
  );
}
