import { useMemo } from 'react';
import { monthHeading, type IsoDate, type YearMonth } from '../core/dates';
import { Icon, Spinner } from '../ui/icons';
import type { CalendarMonth } from '../core/notes';
import { cellLabel, countsByDate, heatLevel, monthGrid, WEEKDAY_LABELS } from './monthGrid';

export interface CalendarCardProps {
  viewingMonth: YearMonth;
  selectedDate: IsoDate;
  dateSelected: boolean;
  today: IsoDate;
  summary: CalendarMonth | undefined;
  fetching: boolean;
  onPick(date: IsoDate): void;
  onToday(): void;
  onMoveMonth(delta: -1 | 1): void;
}

/** The month calendar card: heading, month toolbar and the 42-day grid. */
export function CalendarCard(props: CalendarCardProps) {
  const { viewingMonth, selectedDate, dateSelected, today, summary } = props;
  const cells = useMemo(() => monthGrid(viewingMonth), [viewingMonth.year, viewingMonth.month]);
  const counts = useMemo(() => countsByDate(summary), [summary]);

  return (
    <section className="ml-card ml-calendar" aria-labelledby="ml-calendar-heading">
      <div className="ml-card-head">
        <h2 id="ml-calendar-heading" className="ml-card-title">
          日历
        </h2>
        <button type="button" className="ml-btn ml-btn-small" onClick={props.onToday}>
          今天
        </button>
      </div>
      <div className="ml-month-bar">
        <button type="button" className="ml-icon-btn" aria-label="上个月" title="上个月" onClick={() => props.onMoveMonth(-1)}>
          <Icon name="chevronLeft" />
        </button>
        <span className="ml-month-name" aria-live="polite">
          {monthHeading(viewingMonth)}
          {props.fetching ? <Spinner size={12} /> : null}
        </span>
        <button type="button" className="ml-icon-btn" aria-label="下个月" title="下个月" onClick={() => props.onMoveMonth(1)}>
          <Icon name="chevronRight" />
        </button>
      </div>
      <div className="ml-weekdays" aria-hidden="true">
        {WEEKDAY_LABELS.map((w) => (
          <span key={w}>{w}</span>
        ))}
      </div>
      <div className="ml-month-grid" role="group" aria-label="月历">
        {cells.map((cell) => {
          const day = cell.inMonth ? counts.get(cell.date) : undefined;
          const count = day?.count ?? 0;
          const todos = day?.todo_count ?? 0;
          const selected = dateSelected && cell.date === selectedDate;
          const classes = ['ml-day'];
          if (!cell.inMonth) classes.push('is-outside');
          if (selected) classes.push('is-selected');
          if (cell.date === today) classes.push('is-today');
          if (count > 0) classes.push(`has-notes heat-${heatLevel(count)}`);
          if (todos > 0) classes.push('has-todos');
          return (
            <button
              key={cell.date}
              type="button"
              className={classes.join(' ')}
              aria-label={cellLabel(cell.date, count, todos)}
              aria-pressed={selected}
              onClick={() => props.onPick(cell.date)}
            >
              <span className="ml-day-number">{cell.dayOfMonth}</span>
              {count > 0 || todos > 0 ? (
                <span className="ml-day-counts" aria-hidden="true">
                  {count > 0 ? <span className="ml-day-notes">{count}</span> : null}
                  {todos > 0 ? <span className="ml-day-todos">{todos}</span> : null}
                </span>
              ) : null}
            </button>
          );
        })}
      </div>
    </section>
  );
}
