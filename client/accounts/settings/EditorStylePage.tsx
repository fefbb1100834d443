import type { ComponentProps, ReactNode } from 'react';
import { FONT_SIZES, type EditorPreferences, type HeadingLevel, type NumberingStyle, type StyleLevel } from '../../core/preferences';
import { PALETTE_COLORS, isCurrentColor } from '../../content/editor/palette';
import type { EditorDraftPageProps } from './editorDraft';
import { editorSaveEnabled } from './editorDraft';
import { LINE_HEIGHT_MAX, LINE_HEIGHT_MIN, NUMBERING_FORMAT_MAX, SPACING_MAX, SPACING_MIN } from './validation';
import { ErrorText, NumberField, ResultText } from './widgets';

type Row = StyleLevel | 'list';

const ROWS: readonly { key: Row; name: string }[] = [
  { key: 'h1', name: '一级标题' },
  { key: 'h2', name: '二级标题' },
  { key: 'h3', name: '三级标题' },
  { key: 'body', name: '正文' },
  { key: 'list', name: '列表' },
];

const INTRO =
  'H1/H2/H3、正文和列表可分别设置行间距倍数、段前距和段后距；行距为 1–3 倍（步进 0.05），段前距和段后距为 0–240px（步进 0.5），默认留白均为 0。设置按笔记创建时的样式固定，不追溯影响已有笔记；列表字号和颜色沿用正文。默认样式不改写笔记 Markdown，标题编号可分别启用并自定义。';

const COLLAPSE_LEVELS: readonly { value: 1 | 2 | 3; label: string }[] = [
  { value: 1, label: 'H1（仅保留一级标题）' },
  { value: 2, label: 'H2（保留一级和二级标题）' },
  { value: 3, label: 'H3（保留一级至三级标题）' },
];

/** A typed line height: an empty or unreadable text makes the draft invalid. */
const parseLineHeight = (text: string) => (text.trim() === '' ? Number.NaN : Number(text));
/** A typed spacing: an emptied field counts as 0. */
const parseSpacing = (text: string) => (text.trim() === '' ? 0 : Number(text));

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <label className="ml-settings-cell">
      <span>{caption}</span>
      {children}
    </label>
  );
}

/** "编辑器默认样式": the text styles, list spacing, heading numbering and folding level. */
export function EditorStylePage({ state, update, save }: EditorDraftPageProps) {
  const draft = state.draft;
  const setStyle = (row: Row, patch: Record<string, unknown>) =>
    update((d) => ({ ...d, [row]: { ...d[row], ...patch } }) as EditorPreferences);
  const setNumbering = (level: HeadingLevel, patch: Record<string, unknown>) =>
    update((d) => ({
      ...d,
      heading_numbering: { ...d.heading_numbering, [level]: { ...d.heading_numbering[level], ...patch } },
    }));

  return (
    <section className="ml-settings-section" aria-labelledby="ml-settings-style">
      <h3 id="ml-settings-style">编辑器默认样式</h3>
      <p className="ml-settings-note">{INTRO}</p>
      {ROWS.map(({ key, name }, index) => {
        const style = draft[key];
        const text = key === 'list' ? null : draft[key];
        const heading = key === 'h1' || key === 'h2' || key === 'h3' ? draft.heading_numbering[key] : null;
        return (
          <fieldset key={key} className="ml-settings-style-row">
            <legend>{name}</legend>
            {text ? (
              <>
                <Field caption="字号">
                  <select
                    aria-label={`${name}默认字号`}
                    value={text.font_size}
                    data-autofocus={index === 0 ? '' : undefined}
                    onChange={(e) => setStyle(key, { font_size: Number(e.target.value) })}
                  >
                    {FONT_SIZES.map((size) => (
                      <option key={size} value={size}>
                        {size}px
                      </option>
                    ))}
                  </select>
                </Field>
                <Field caption="颜色">
                  <ColorChoice label={`${name}默认颜色`} value={text.color} onChange={(color) => setStyle(key, { color })} />
                </Field>
              </>
            ) : null}
            <Field caption="行间距（倍）">
              <NumberField
                label={`${name}默认行间距倍数`}
                value={style.line_height}
                min={LINE_HEIGHT_MIN}
                max={LINE_HEIGHT_MAX}
                step={0.05}
                parse={parseLineHeight}
                onChange={(value) => setStyle(key, { line_height: value })}
              />
            </Field>
            <SpacingField
              caption="段前距（px）"
              label={`${name}默认段前距`}
              value={style.paragraph_spacing_before}
              onChange={(value) => setStyle(key, { paragraph_spacing_before: value })}
            />
            <SpacingField
              caption="段后距（px）"
              label={`${name}默认段后距`}
              value={style.paragraph_spacing_after}
              onChange={(value) => setStyle(key, { paragraph_spacing_after: value })}
            />
            {heading && key !== 'body' && key !== 'list' ? (
              <>
                <label className="ml-settings-check">
                  <input
                    type="checkbox"
                    checked={heading.enabled}
                    onChange={(e) => setNumbering(key, { enabled: e.target.checked })}
                  />
                  <span>{name}前序号</span>
                </label>
                <Field caption="数字样式">
                  <select
                    aria-label={`${name}序号数字样式`}
                    value={heading.style}
                    onChange={(e) => setNumbering(key, { style: e.target.value as NumberingStyle })}
                  >
                    <option value="chinese">中文（一、二、三）</option>
                    <option value="decimal">阿拉伯数字（1、2、3）</option>
                  </select>
                </Field>
                <Field caption="序号格式（用 {n} 表示数字）">
                  <input
                    type="text"
                    aria-label={`${name}序号格式`}
                    maxLength={NUMBERING_FORMAT_MAX}
                    value={heading.format}
                    onChange={(e) => setNumbering(key, { format: e.target.value })}
                  />
                </Field>
              </>
            ) : null}
          </fieldset>
        );
      })}
      <label className="ml-settings-label">
        <span>折叠时保留的标题级别</span>
        <select
          aria-label="默认折叠级别"
          value={draft.heading_collapse_level}
          onChange={(e) => update((d) => ({ ...d, heading_collapse_level: Number(e.target.value) as 1 | 2 | 3 }))}
        >
          {COLLAPSE_LEVELS.map((level) => (
            <option key={level.value} value={level.value}>
              {level.label}
            </option>
          ))}
        </select>
      </label>
      <p className="ml-settings-note">
        折叠时保留所选级别及更高级标题、隐藏正文；“展开全部内容”会一次展开全部内容。此设置即时作用于所有笔记，不修改正文。
      </p>
      <ErrorText text={state.error?.page === 'style' ? state.error.text : null} />
      <ResultText text={state.savedBy === 'style' ? '编辑器默认样式已保存到此账户。' : null} />
      <div className="ml-settings-actions">
        <button type="button" className="ml-btn ml-btn-primary" disabled={!editorSaveEnabled(state)} onClick={() => save('style')}>
          保存编辑器默认值
        </button>
      </div>
    </section>
  );
}

/** The palette as a choice list; a stored colour outside it is kept as its own entry. */
function ColorChoice({ label, value, onChange }: { label: string; value: string; onChange(color: string): void }) {
  const known = PALETTE_COLORS.find((c) => isCurrentColor(c.value, value));
  return (
    <span className="ml-settings-color">
      <span className="ml-settings-swatch" style={{ background: value }} aria-hidden="true" />
      <select aria-label={label} value={known ? known.value : value} onChange={(e) => onChange(e.target.value)}>
        {known ? null : <option value={value}>{value}</option>}
        {PALETTE_COLORS.map((color) => (
          <option key={color.value} value={color.value}>
            {color.name}
          </option>
        ))}
      </select>
    </span>
  );
}

/** The spacing before or after a row's paragraphs, in pixels; an emptied field counts as 0. */
function SpacingField(props: {
  caption: string;
  label: string;
  value: ComponentProps<typeof NumberField>['value'];
  onChange: ComponentProps<typeof NumberField>['onChange'];
}) {
  return (
    <Field caption={props.caption}>
      <NumberField
        label={props.label}
        value={props.value}
        min={SPACING_MIN}
        max={SPACING_MAX}
        step={0.5}
        placeholder="0"
        parse={parseSpacing}
        onChange={props.onChange}
      />
    </Field>
  );
}
