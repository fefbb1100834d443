// Service calls for topics, tags and a note's topics and tags, with their
// query keys.

import { apiRequest, jsonBody } from '../core/api';
import { noteAddress, type NoteRecord } from '../core/notes';
import type { Tag, Topic } from './topicTree';

export const taxonomyKey = ['taxonomy'] as const;
export const topicsKey = ['taxonomy', 'topics'] as const;
export const tagsKey = ['taxonomy', 'tags'] as const;
export const noteTaxonomyKey = (noteId: string) => ['taxonomy', 'note', noteId] as const;

export interface NoteTaxonomy {
  topic_ids: string[];
  tag_ids: string[];
}

export interface NoteTaxonomyChange extends NoteTaxonomy {
  note: NoteRecord;
}

const topicPath = (id: string) => `/api/taxonomy/topics/${encodeURIComponent(id)}`;
const tagPath = (id: string) => `/api/taxonomy/tags/${encodeURIComponent(id)}`;
const noteTaxonomyPath = noteAddress.taxonomy;

export function fetchTopics(): Promise<Topic[]> {
  return apiRequest<Topic[]>('/api/taxonomy/topics');
}

export async function createTopic(name: string, parentId: string | null): Promise<void> {
  await apiRequest('/api/taxonomy/topics', { method: 'POST', body: jsonBody({ name, parent_id: parentId }) });
}

export async function renameTopic(id: string, name: string): Promise<void> {
  await apiRequest(topicPath(id), { method: 'PATCH', body: jsonBody({ name }) });
}

export async function deleteTopic(id: string): Promise<void> {
  await apiRequest(topicPath(id), { method: 'DELETE' });
}

export async function moveTopic(id: string, parentId: string | null, beforeId: string | null): Promise<void> {
  await apiRequest(`${topicPath(id)}/move`, {
    method: 'PUT',
    body: jsonBody({ parent_id: parentId, before_id: beforeId }),
  });
}

export function fetchTags(): Promise<Tag[]> {
  return apiRequest<Tag[]>('/api/taxonomy/tags');
}

export async function createTag(name: string): Promise<void> {
  await apiRequest('/api/taxonomy/tags', { method: 'POST', body: jsonBody({ name }) });
}

export async function renameTag(id: string, name: string): Promise<void> {
  await apiRequest(tagPath(id), { method: 'PATCH', body: jsonBody({ name }) });
}

export async function deleteTag(id: string): Promise<void> {
  await apiRequest(tagPath(id), { method: 'DELETE' });
}

export function fetchNoteTaxonomy(noteId: string): Promise<NoteTaxonomy> {
  return apiRequest<NoteTaxonomy>(noteTaxonomyPath(noteId));
}

export function setNoteTaxonomy(
  noteId: string,
  expectedRev: number,
  topicIds: readonly string[],
  tagIds: readonly string[],
): Promise<NoteTaxonomyChange> {
  return apiRequest<NoteTaxonomyChange>(noteTaxonomyPath(noteId), {
    method: 'PUT',
    body: jsonBody({ expected_rev: expectedRev, topic_ids: topicIds, tag_ids: tagIds }),
  });
}
