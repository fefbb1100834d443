// Entry of the page bundle that the attachment e2e tests load into Chromium without
// the application around it: the real DOCX pipeline (safety check, converter,
// allow-list rebuild) exposed on `window`.
import { renderDocx } from '../client/content/attachments/docxPreview';
import { sanitizeDocxHtml } from '../client/content/attachments/docxHtml';

declare global {
  interface Window {
    melloraDocx: {
      renderDocx: typeof renderDocx;
      sanitizeDocxHtml: typeof sanitizeDocxHtml;
    };
  }
}

window.melloraDocx = { renderDocx, sanitizeDocxHtml };
