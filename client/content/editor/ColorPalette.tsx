// The "字体颜色" control: a trigger showing the current colour and a grid of
// the 20 palette colours. Choosing a colour applies it and closes the grid.

import { useEffect, useRef, useState } from 'react';
import { PALETTE_COLORS, isCurrentColor } from './palette';

export interface ColorPaletteProps {
  /** The colour shown as current ("#rrggbb"). */
  value: string;
  onChange: (color: string) => void;
  disabled?: boolean;
  /** Called after a colour was chosen (the "more" group stays open for the palette). */
  onChosen?: () => void;
}

export function ColorPalette({ value, onChange, disabled, onChosen }: ColorPaletteProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  return (
    <div className="ml-palette" ref={rootRef}>
      <button
        type="button"
        className="ml-tool ml-palette-trigger"
        aria-label="字体颜色"
        title="字体颜色"
        aria-haspopup="true"
        aria-expanded={open}
        disabled={disabled}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="ml-palette-letter" aria-hidden="true">
          A
        </span>
        <span className="ml-palette-current" style={{ backgroundColor: value }} aria-hidden="true" />
      </button>
      {open && (
        <div className="ml-palette-grid" role="group" aria-label="字体颜色">
          {PALETTE_COLORS.map((swatch) => {
            const pressed = isCurrentColor(swatch.value, value);
            return (
              <button
                key={swatch.value}
                type="button"
                className="ml-swatch"
                aria-label={swatch.name}
                title={swatch.name}
                aria-pressed={pressed}
                style={{ backgroundColor: swatch.value }}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  onChange(swatch.value);
                  setOpen(false);
                  onChosen?.();
                }}
              >
                {pressed && (
                  <span className="ml-swatch-tick" aria-hidden="true">
                    ✓
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
