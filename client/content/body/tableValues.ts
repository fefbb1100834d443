// Plain values of table attributes, shared by the schema and by the readers of
// the geometry marker. Kept free of the editor's code so that the export and
// plain-text paths can use them without loading the editor.

export const MAX_TABLE_OFFSET = 2000;

export type CellAlign = 'left' | 'center' | 'right';

export function normalizeAlign(value: unknown): CellAlign | null {
  return value === 'left' || value === 'center' || value === 'right' ? value : null;
}
