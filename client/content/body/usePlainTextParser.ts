import { useSyncExternalStore } from 'react';
import { plainTextParserReady, subscribePlainTextParser } from './plainText';

/**
 * Whether plain text is rendered exactly yet; a component that shows plain
 * text of a body calls this so that it renders again once the reader loads.
 */
export function usePlainTextParser(): boolean {
  return useSyncExternalStore(subscribePlainTextParser, plainTextParserReady, plainTextParserReady);
}
