import { useId, type FormEvent, type ReactNode } from 'react';
import { Icon } from '../ui/icons';
import {
  activeFilterLabels,
  canSubmitSearch,
  hasAnySearchInput,
  rangeInverted,
  SEARCH_MAX_LENGTH,
  type SearchFields,
} from './searchCriteria';

export interface SearchFormProps {
  fields: SearchFields;
  onDraft(text: string): void;
  onDates(change: { start?: string; end?: string }): void;
  onSubmit(): void;
  onClear(): void;
}

/** The search box with its note-date range and the active filters. */
export function SearchForm({ fields, onDraft, onDates, onSubmit, onClear }: SearchFormProps) {
  const id = useId();
  const inverted = rangeInverted(fields.startDraft, fields.endDraft);
  const submittable = canSubmitSearch(fields);
  const filters = activeFilterLabels(fields);

  function submit(event: FormEvent) {
    event.preventDefault();
    if (submittable) onSubmit();
  }

  return (
    <form className="ml-search" role="search" onSubmit={submit}>
      <div className="ml-search-row">
        <label htmlFor={`${id}-q`} className="ml-visually-hidden">
          搜索标题或正文
        </label>
        <span className="ml-search-field">
          <Icon name="search" size={16} />
          <input
            id={`${id}-q`}
            type="search"
            maxLength={SEARCH_MAX_LENGTH}
            placeholder="搜索标题或正文（至少 2 个字符）"
            value={fields.searchDraft}
            onChange={(e) => onDraft(e.target.value)}
          />
        </span>
        <button type="submit" className="ml-btn ml-btn-primary" disabled={!submittable}>
          搜索
        </button>
        {hasAnySearchInput(fields) ? (
          <button type="button" className="ml-btn ml-btn-quiet" onClick={onClear}>
            清除
          </button>
        ) : null}
      </div>
      <div className="ml-date-range" role="group" aria-label="按笔记日期范围筛选">
        <label className="ml-date-input">
          <span aria-hidden="true">笔记日期从</span>
          <input
            type="date"
            aria-label="笔记日期起始"
            value={fields.startDraft}
            max={fields.endDraft || undefined}
            onChange={(e) => onDates({ start: e.target.value })}
          />
        </label>
        <label className="ml-date-input">
          <span aria-hidden="true">至</span>
          <input
            type="date"
            aria-label="笔记日期结束"
            value={fields.endDraft}
            min={fields.startDraft || undefined}
            onChange={(e) => onDates({ end: e.target.value })}
          />
        </label>
      </div>
      {inverted ? (
        <p className="ml-field-error" role="alert">
          开始日期不能晚于结束日期。
        </p>
      ) : null}
      {filters.length > 0 ? (
        <div className="ml-filter-chips" role="group" aria-label="当前筛选条件">
          {filters.map((f) => (
            <span key={f} className="ml-chip">
              {keepDatesWhole(f)}
            </span>
          ))}
        </div>
      ) : null}
    </form>
  );
}

/** A chip's text with every YYYY-MM-DD date kept on one line (a browser may break after its hyphens). */
function keepDatesWhole(text: string): ReactNode {
  return text.split(/(\d{4}-\d{2}-\d{2})/).map((piece, i) =>
    i % 2 === 1 ? (
      <span key={i} className="ml-nowrap">
        {piece}
      </span>
    ) : (
      piece
    ),
  );
}
