import { cleanFileName } from './fileName';

/** Splits a header value into its parameters (lower-cased names), honouring quoted strings. */
function headerParameters(header: string): Map<string, string> {
  const parameters = new Map<string, string>();
  let i = header.indexOf(';');
  while (i >= 0 && i < header.length) {
    i += 1;
    const equals = header.indexOf('=', i);
    if (equals < 0) break;
    const name = header.slice(i, equals).trim().toLowerCase();
    let j = equals + 1;
    while (j < header.length && (header[j] === ' ' || header[j] === '\t')) j += 1;
    let value = '';
    if (header[j] === '"') {
      j += 1;
      while (j < header.length && header[j] !== '"') {
        if (header[j] === '\\' && j + 1 < header.length) j += 1;
        value += header[j];
        j += 1;
      }
      const next = header.indexOf(';', j);
      i = next;
    } else {
      const next = header.indexOf(';', j);
      value = (next < 0 ? header.slice(j) : header.slice(j, next)).trim();
      i = next;
    }
    if (name && !parameters.has(name)) parameters.set(name, value);
  }
  return parameters;
}

/** The `filename*` value (charset'language'value with charset UTF-8), decoded; else undefined. */
function extendedFileName(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  const match = /^([^']*)'[^']*'(.*)$/.exec(value);
  if (!match || match[1].trim().toLowerCase() !== 'utf-8' || !match[2]) return undefined;
  try {
    return decodeURIComponent(match[2]);
  } catch {
    return undefined;
  }
}

/**
 * The file name to save a download under: the header's `filename*` (UTF-8) when it has
 * one, else its `filename`, else the fallback; always cleaned.
 */
export function fileNameFromContentDisposition(header: string | null | undefined, fallback: string): string {
  const parameters = headerParameters(header ?? '');
  const extended = extendedFileName(parameters.get('filename*'));
  if (extended) return cleanFileName(extended);
  const plain = parameters.get('filename');
  if (plain) return cleanFileName(plain);
  return cleanFileName(fallback || 'attachment');
}
