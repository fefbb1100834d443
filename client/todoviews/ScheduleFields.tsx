import { useId } from 'react';
import { RECURRENCE_RULE_TEXTS, type RecurrenceFrequency } from '../todos';
import { withDueDate, withFrequency, type ScheduleFormValues } from '../todos/scheduleForm';

const FREQUENCY_OPTIONS: Array<[RecurrenceFrequency | '', string]> = [
  ['', '不循环'],
  ['daily', '每 N 天'],
  ['weekly', '每 N 周'],
  ['monthly', '每 N 个月'],
];

const INTERVAL_LABEL: Record<RecurrenceFrequency, string> = {
  daily: '间隔（天）',
  weekly: '间隔（周）',
  monthly: '间隔（月）',
};

const WEEKDAYS = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];

export interface ScheduleFieldsProps {
  values: ScheduleFormValues;
  disabled: boolean;
  onChange(values: ScheduleFormValues): void;
}

/** Due date, time, recurrence and memo: the fields of the schedule editor and the quick add. */
export function ScheduleFields({ values, disabled, onChange }: ScheduleFieldsProps) {
  const id = useId();
  const f = values.frequency;
  return (
    <div className="ml-todo-fields">
      <div className="ml-todo-field-row">
        <label className="ml-todo-field" htmlFor={`${id}-due`}>
          <span>截止日期</span>
          <input
            id={`${id}-due`}
            type="date"
            value={values.dueDate}
            required={f !== ''}
            disabled={disabled}
            onChange={(e) => onChange(withDueDate(values, e.target.value))}
          />
        </label>
        <label className="ml-todo-field" htmlFor={`${id}-time`}>
          <span>时间（可选）</span>
          <input
            id={`${id}-time`}
            type="time"
            step={60}
            value={values.dueTime}
            disabled={disabled || !values.dueDate}
            onChange={(e) => onChange({ ...values, dueTime: e.target.value })}
          />
        </label>
        <label className="ml-todo-field" htmlFor={`${id}-freq`}>
          <span>循环</span>
          <select
            id={`${id}-freq`}
            value={f}
            disabled={disabled}
            onChange={(e) => onChange(withFrequency(values, e.target.value as RecurrenceFrequency | ''))}
          >
            {FREQUENCY_OPTIONS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </div>
      {f ? (
        <div className="ml-todo-field-row">
          <label className="ml-todo-field" htmlFor={`${id}-interval`}>
            <span>{INTERVAL_LABEL[f]}</span>
            <input
              id={`${id}-interval`}
              type="number"
              min={1}
              max={99}
              step={1}
              value={values.interval}
              disabled={disabled}
              onChange={(e) => onChange({ ...values, interval: e.target.value })}
            />
          </label>
          {f === 'weekly' ? (
            <label className="ml-todo-field" htmlFor={`${id}-weekday`}>
              <span>每周星期</span>
              <select
                id={`${id}-weekday`}
                value={values.weekday}
                disabled={disabled}
                onChange={(e) => onChange({ ...values, weekday: e.target.value })}
              >
                {WEEKDAYS.map((label, i) => (
                  <option key={label} value={String(i + 1)}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          {f === 'monthly' ? (
            <label className="ml-todo-field" htmlFor={`${id}-dom`}>
              <span>每月日期</span>
              <input
                id={`${id}-dom`}
                type="number"
                min={1}
                max={31}
                step={1}
                value={values.dayOfMonth}
                disabled={disabled}
                onChange={(e) => onChange({ ...values, dayOfMonth: e.target.value })}
              />
            </label>
          ) : null}
        </div>
      ) : null}
      {f ? <p className="ml-todo-rule">{RECURRENCE_RULE_TEXTS[f]}</p> : null}
      <label className="ml-todo-field ml-todo-field-wide" htmlFor={`${id}-memo`}>
        <span>新增备注</span>
        <textarea
          id={`${id}-memo`}
          rows={3}
          placeholder="写下与这项待办相关的补充说明"
          value={values.memo}
          disabled={disabled}
          onChange={(e) => onChange({ ...values, memo: e.target.value })}
        />
      </label>
    </div>
  );
}
