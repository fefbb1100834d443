// The attachment preview dialog as the pages use it: its code (the PDF and
// DOCX readers with their unzip and sanitising steps) is fetched when a
// preview is first opened, not with the main window.

import { Suspense, lazy } from 'react';
import type { AttachmentPreviewProps } from './AttachmentPreview';

const Preview = lazy(() => import('./AttachmentPreview').then((m) => ({ default: m.AttachmentPreview })));

export function AttachmentPreview(props: AttachmentPreviewProps) {
  return (
    <Suspense fallback={null}>
      <Preview {...props} />
    </Suspense>
  );
}
