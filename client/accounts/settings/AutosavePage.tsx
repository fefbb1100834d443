import type { EditorDraftPageProps } from './editorDraft';
import { editorSaveEnabled } from './editorDraft';
import { acceptedInterval, INTERVAL_MAX, INTERVAL_MIN } from './validation';
import { ErrorText, NumberField, ResultText } from './widgets';

/** "自动保存设置": the autosave period of the account. */
export function AutosavePage({ state, update, save }: EditorDraftPageProps) {
  return (
    <section className="ml-settings-section" aria-labelledby="ml-settings-autosave">
      <h3 id="ml-settings-autosave">自动保存设置</h3>
      <p className="ml-settings-note">编辑期间按固定周期保存更改；离线时保存到本地草稿队列，联网后同步。</p>
      <label className="ml-settings-label">
        <span>自动保存间隔（秒）</span>
        <NumberField
          label="自动保存间隔（秒）"
          value={state.draft.auto_save_interval_seconds}
          min={INTERVAL_MIN}
          max={INTERVAL_MAX}
          step={5}
          autoFocus
          parse={(text) => acceptedInterval(text) ?? undefined}
          onChange={(value) => value !== null && update((d) => ({ ...d, auto_save_interval_seconds: value }))}
        />
      </label>
      <p className="ml-settings-note">允许 5–3600 秒；保存后当前设备和其他设备都会使用新间隔。</p>
      <ErrorText text={state.error?.page === 'autosave' ? state.error.text : null} />
      <ResultText text={state.savedBy === 'autosave' ? '自动保存设置已保存到此账户。' : null} />
      <div className="ml-settings-actions">
        <button type="button" className="ml-btn ml-btn-primary" disabled={!editorSaveEnabled(state)} onClick={() => save('autosave')}>
          保存自动保存设置
        </button>
      </div>
    </section>
  );
}
