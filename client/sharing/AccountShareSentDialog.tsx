// "我发出的账号授权": every grant this account ever sent, each revocable on
// its own, also when its source note is gone.

import { useCallback, useEffect, useRef, useState } from 'react';
import { readSentGrants, revokeGrant, ShareHttpError, type SentGrant } from './shareApi';
import { GrantRow, ShareModal, ShareOutcome } from './shareDialogParts';
import './sharing.css';

const SIGNED_OUT = '登录已失效，请重新登录。';

export function AccountShareSentDialog({ onClose }: { onClose(): void }) {
  const [grants, setGrants] = useState<SentGrant[]>([]);
  const [reading, setReading] = useState(true);
  const [revoking, setRevoking] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  const read = useCallback(async () => {
    setReading(true);
    try {
      const list = await readSentGrants();
      setGrants(Array.isArray(list) ? list : []);
    } catch (error) {
      setGrants([]);
      setAlert(error instanceof ShareHttpError && error.status === 401 ? SIGNED_OUT : '暂时无法读取已发出的账号授权。');
    } finally {
      setReading(false);
    }
  }, []);

  useEffect(() => {
    closeRef.current?.focus();
    void read();
  }, [read]);

  async function revoke(grant: SentGrant) {
    if (revoking) return;
    setNotice(null);
    setAlert(null);
    setRevoking(grant.id);
    try {
      await revokeGrant(grant.id);
      setNotice(
        grant.mode === 'snapshot' ? '授权已撤销；已生成的收件人个人副本仍保留。' : '授权已撤销；新的实时内容和附件请求将被拒绝。',
      );
      await read();
    } catch (error) {
      const status = error instanceof ShareHttpError ? error.status : 0;
      setAlert(status === 404 ? '这条授权已不存在或无法撤销。' : status === 401 ? SIGNED_OUT : '撤销授权失败，请稍后重试。');
    } finally {
      setRevoking(null);
    }
  }

  return (
    <ShareModal
      titleId="ml-sent-title"
      title="我发出的账号授权"
      descriptionId="ml-sent-description"
      closeLabel="关闭已发出的账号授权"
      closeRef={closeRef}
      onClose={onClose}
    >
      <p id="ml-sent-description" className="ml-muted">
        每条授权独立撤销。即使来源笔记已删除，也可在此撤销仍有效的授权。
      </p>
      <p className="ml-muted">列表保留全部提交记录，但不会显示目标邮箱是否对应启用账户。未匹配的请求不会自动激活，账户启用后需重新提交。</p>
      <ShareOutcome notice={notice} alert={alert} />
      {reading ? <p role="status">正在读取账号授权…</p> : null}
      {!reading && grants.length === 0 && !alert ? <p className="ml-muted">当前没有账号授权记录。</p> : null}
      {grants.length > 0 ? (
        <ul className="ml-share-list" aria-label="已发出的账号授权">
          {grants.map((grant) => (
            <GrantRow
              key={grant.id}
              grant={grant}
              names={
                <>
                  <strong>{grant.source_title}</strong>
                  <span>{grant.recipient_email}</span>
                </>
              }
              extra={grant.source_available === false ? ' · 来源已删除或在回收站' : ''}
              disabled={revoking !== null}
              revoking={revoking === grant.id}
              onRevoke={() => void revoke(grant)}
            />
          ))}
        </ul>
      ) : null}
      <div className="ml-modal-foot ml-share-section">
        <span className="ml-muted">提交记录和撤销状态会保留，收件人账户匹配状态不会显示。</span>
        <button type="button" className="ml-btn" disabled={reading} onClick={() => void read()}>
          刷新
        </button>
      </div>
    </ShareModal>
  );
}
