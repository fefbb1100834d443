// The account calls behind the settings dialog. Every call that answers with
// the user record puts the normalised record into the session slot and the
// local copy (adoptSessionUser), so every view picks up the new values at once.

import type { QueryClient } from '@tanstack/react-query';
import { apiRequest, apiSend } from '../../core/api';
import { adoptSessionUser, type SessionUser } from '../../core/session';
import type { EditorPreferences, SessionPlatform, TodoDateMode } from '../../core/preferences';

/** One signed-in device as `GET /api/auth/sessions` lists it. */
export interface SignedInDevice {
  id: string;
  device_label: string;
  client_platform: string;
  is_current: boolean;
  created_at: string;
  expires_at: string;
}

export const SESSIONS_KEY = ['auth', 'sessions'] as const;

const json = (method: string, body: unknown) => ({ method, body: JSON.stringify(body) });

async function adopt(path: string, method: string, body: unknown, client?: QueryClient): Promise<SessionUser> {
  return adoptSessionUser(await apiRequest<unknown>(path, json(method, body)), client);
}

/** Saves the whole editor preferences; the service keeps the style history itself. */
export function saveEditorPreferences(prefs: EditorPreferences, client?: QueryClient): Promise<SessionUser> {
  return adopt('/api/auth/editor-preferences', 'PUT', { ...prefs, style_history: [] }, client);
}

export function saveTodoDateMode(mode: TodoDateMode, client?: QueryClient): Promise<SessionUser> {
  return adopt('/api/auth/editor-preferences/todo-date-mode', 'PATCH', { todo_date_mode: mode }, client);
}

export function saveNoteHistory(record: boolean, client?: QueryClient): Promise<SessionUser> {
  return adopt('/api/auth/editor-preferences/note-history', 'PATCH', { record_note_history: record }, client);
}

export function saveSessionLifetimes(days: Record<SessionPlatform, number>, client?: QueryClient): Promise<SessionUser> {
  return adopt(
    '/api/auth/session-preferences',
    'PUT',
    { web: days.web, mobile_app: days.mobile_app, desktop_app: days.desktop_app },
    client,
  );
}

export function changePassword(currentPassword: string, newPassword: string): Promise<void> {
  return apiSend('/api/auth/password', json('POST', { current_password: currentPassword, new_password: newPassword }));
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The signed-in devices; entries that are not records are left out. */
export async function listSignedInDevices(): Promise<SignedInDevice[]> {
  const answer = await apiRequest<unknown>('/api/auth/sessions');
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((row): row is Record<string, unknown> => typeof row === 'object' && row !== null)
    .map((row) => ({
      id: String(row.id ?? ''),
      device_label: text(row.device_label),
      client_platform: text(row.client_platform),
      is_current: row.is_current === true,
      created_at: text(row.created_at),
      expires_at: text(row.expires_at),
    }));
}

export function revokeSignedInDevice(id: string): Promise<void> {
  return apiSend(`/api/auth/sessions/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
