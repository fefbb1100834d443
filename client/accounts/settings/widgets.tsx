// Small controls shared by the settings pages.

import { useEffect, useState, type ReactNode } from 'react';

export interface MenuItemProps {
  label: ReactNode;
  ariaLabel?: string;
  title?: string;
  disabled?: boolean;
  danger?: boolean;
  onClick(): void;
}

/** One entry of a page's list of choices. */
export function MenuItem({ label, ariaLabel, title, disabled, danger, onClick }: MenuItemProps) {
  return (
    <li>
      <button
        type="button"
        className={`ml-settings-item${danger ? ' is-danger' : ''}`}
        aria-label={ariaLabel}
        title={title}
        disabled={disabled}
        onClick={onClick}
      >
        {label}
      </button>
    </li>
  );
}

export function MenuList({ label, children }: { label: string; children: ReactNode }) {
  return (
    <ul className="ml-settings-menu" aria-label={label}>
      {children}
    </ul>
  );
}

export interface ToggleProps {
  label: string;
  pressed: boolean;
  saving: boolean;
  disabled: boolean;
  title: string;
  onToggle(): void;
}

/** A switch that shows "已开启", "已关闭" or "保存中". */
export function Toggle({ label, pressed, saving, disabled, title, onToggle }: ToggleProps) {
  return (
    <button
      type="button"
      className="ml-settings-toggle"
      aria-label={label}
      aria-pressed={pressed}
      title={title}
      disabled={disabled}
      onClick={onToggle}
    >
      <span>{label}</span>
      <span className={`ml-settings-switch${pressed ? ' is-on' : ''}`} aria-hidden="true">
        {saving ? '保存中' : pressed ? '已开启' : '已关闭'}
      </span>
    </button>
  );
}

export interface NumberFieldProps {
  label: string;
  value: number | null;
  min: number;
  max: number;
  step: number;
  placeholder?: string;
  disabled?: boolean;
  autoFocus?: boolean;
  /** The value a typed text stands for, or undefined to leave the draft as it is. */
  parse(text: string): number | null | undefined;
  onChange(value: number | null): void;
}

/**
 * A number field that keeps what is typed (a half-typed "1." or an out-of-range
 * value) while the draft holds the last value it accepted.
 */
export function NumberField({ label, value, min, max, step, placeholder, disabled, autoFocus, parse, onChange }: NumberFieldProps) {
  const shown = value === null || !Number.isFinite(value) ? '' : String(value);
  const [text, setText] = useState(shown);
  useEffect(() => {
    // A new value from outside (a reset to the saved preferences) replaces the text.
    setText((current) => (parse(current) === value ? current : shown));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);
  return (
    <input
      type="number"
      className="ml-settings-number"
      aria-label={label}
      min={min}
      max={max}
      step={step}
      placeholder={placeholder}
      disabled={disabled}
      data-autofocus={autoFocus ? '' : undefined}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        const parsed = parse(event.target.value);
        if (parsed !== undefined) onChange(parsed);
      }}
    />
  );
}

export function ErrorText({ text }: { text: string | null }) {
  return text ? (
    <p className="ml-settings-error" role="alert">
      {text}
    </p>
  ) : null;
}

export function ResultText({ text }: { text: string | null }) {
  return text ? (
    <p className="ml-settings-result" role="status">
      {text}
    </p>
  ) : null;
}
