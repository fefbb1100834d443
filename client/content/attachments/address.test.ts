import { describe, expect, it } from 'vitest';
import { attachmentIdOfAddress } from './address';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PAGE = 'https://notes.example/#day/2026-01-05';

describe('attachmentIdOfAddress', () => {
  it.each([
    ['relative', `/api/attachments/${ID}`, PAGE, '', ID],
    ['relative without leading slash', `api/attachments/${ID}`, 'https://notes.example/', '', ID],
    ['upper-case id is lower-cased', `/api/attachments/${ID.toUpperCase()}`, PAGE, '', ID],
    ['relative with a query', `/api/attachments/${ID}?x=1`, PAGE, '', ID],
    ['relative with a fragment', `/api/attachments/${ID}#page=2`, PAGE, '', ID],
    ['absolute on the page origin when the service is the page', `https://notes.example/api/attachments/${ID}`, PAGE, '', ID],
    ['absolute on the service origin', `http://127.0.0.1:8080/api/attachments/${ID}`, 'mellora://localhost/index.html', 'http://127.0.0.1:8080', ID],
    ['scheme-relative on the service host', `//notes.example/api/attachments/${ID}`, PAGE, '', ID],
    ['absolute on another origin', `https://evil.example/api/attachments/${ID}`, PAGE, '', undefined],
    ['another port is another origin', `https://notes.example:8443/api/attachments/${ID}`, PAGE, '', undefined],
    ['scheme-relative to another host', `//evil.example/api/attachments/${ID}`, PAGE, '', undefined],
    ['page origin when a separate service is configured', `https://notes.example/api/attachments/${ID}`, PAGE, 'https://api.example', undefined],
    ['not a UUID', '/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950-', PAGE, '', undefined],
    ['hyphens in the wrong places', '/api/attachments/0f8fad5bd-9cb-469f-a165-70867728950e', PAGE, '', undefined],
    ['a further path segment', `/api/attachments/${ID}/x`, PAGE, '', undefined],
    ['a longer word before api', `/myapi/attachments/${ID}`, PAGE, '', undefined],
    ['staging path', `/api/attachments/staging/${ID}`, PAGE, '', undefined],
    ['public share attachment', `/api/public/shares/attachments/${ID}`, PAGE, '', undefined],
    ['data address', 'data:image/png;base64,AAAA', PAGE, '', undefined],
  ])('%s', (_label, address, page, origin, expected) => {
    expect(attachmentIdOfAddress(address, page, origin)).toBe(expected);
  });
});
