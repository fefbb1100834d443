import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useMemo, useState } from 'react';
import { errorMessage } from '../core/api';
import { Icon, Spinner } from '../ui/icons';
import { fetchNoteTaxonomy, fetchTags, fetchTopics, noteTaxonomyKey, setNoteTaxonomy, tagsKey, topicsKey } from './taxonomyApi';
import {
  compareNames,
  editorLevelGroups,
  normalizeSelection,
  selectedLeafPaths,
  toggleTopic,
  topicCheckLabel,
} from './topicTree';
import './taxonomy.css';

export interface NoteTaxonomyEditorProps {
  noteId: string;
  /** The revision the main window holds; sent as expected_rev. */
  rev: number;
  disabled: boolean;
  onChanged(rev: number, updatedAt: string): void;
}

/**
 * The note card's editor of the note's topics and tags ("笔记主题和标签").
 * Mount it with `key={noteId}` so its state starts afresh for every note.
 */
export function NoteTaxonomyEditor({ noteId, rev, disabled, onChanged }: NoteTaxonomyEditorProps) {
  const client = useQueryClient();
  const noteQuery = useQuery({ queryKey: noteTaxonomyKey(noteId), queryFn: () => fetchNoteTaxonomy(noteId) });
  const topicsQuery = useQuery({ queryKey: topicsKey, queryFn: fetchTopics });
  const tagsQuery = useQuery({ queryKey: tagsKey, queryFn: fetchTags });
  const [expanded, setExpanded] = useState(false);
  const panelId = useId();

  const topics = useMemo(() => topicsQuery.data ?? [], [topicsQuery.data]);
  const tags = useMemo(() => [...(tagsQuery.data ?? [])].sort(compareNames), [tagsQuery.data]);
  const selection = useMemo(() => normalizeSelection(topics, noteQuery.data?.topic_ids ?? []), [topics, noteQuery.data]);
  const tagIds = noteQuery.data?.tag_ids ?? [];

  const save = useMutation({
    mutationFn: (next: { topicIds: string[]; tagIds: string[] }) => setNoteTaxonomy(noteId, rev, next.topicIds, next.tagIds),
    onSuccess: async (answer) => {
      client.setQueryData(noteTaxonomyKey(noteId), { topic_ids: answer.topic_ids, tag_ids: answer.tag_ids });
      onChanged(answer.note.rev, answer.note.updated_at);
      await Promise.all(
        [['notes'], ['taxonomy', 'topics'], ['search'], ['recent']].map((queryKey) => client.invalidateQueries({ queryKey })),
      );
    },
  });

  const send = (topicIds: string[], nextTags: string[]) => {
    if (save.isPending) return;
    save.mutate({ topicIds, tagIds: nextTags });
  };

  const loading = noteQuery.isPending || topicsQuery.isPending || tagsQuery.isPending;
  const readError = noteQuery.error ?? topicsQuery.error ?? tagsQuery.error;
  const paths = selectedLeafPaths(topics, selection);
  const tagNames = tags.filter((t) => tagIds.includes(t.id)).map((t) => t.name);
  const topicText = `主题 ${paths.length ? paths.join('、') : '未选择'}`;
  const tagText = `标签 ${tagNames.length ? tagNames.join('、') : '未选择'}`;
  const fieldsDisabled = disabled || save.isPending;

  return (
    <div className="ml-note-taxonomy" role="group" aria-label="笔记主题和标签">
      {loading ? (
        <span className="ml-muted">正在加载主题与标签…</span>
      ) : (
        <>
          <div className="ml-note-taxonomy-head">
            <div className="ml-note-taxonomy-summary" role="group" aria-label="当前主题与标签" title={`${topicText}；${tagText}`}>
              <span role="group" aria-label="已选主题">
                <strong>主题</strong> {paths.length ? paths.join('、') : '未选择'}
              </span>
              <span role="group" aria-label="已选标签">
                <strong>标签</strong> {tagNames.length ? tagNames.join('、') : '未选择'}
              </span>
            </div>
            {save.isPending ? (
              <span className="ml-note-taxonomy-saving" role="status" aria-label="正在保存主题和标签">
                <Spinner size={12} />
              </span>
            ) : null}
            <button
              type="button"
              className="ml-icon-btn ml-note-taxonomy-toggle"
              aria-expanded={expanded}
              aria-controls={panelId}
              aria-label={expanded ? '收起主题与标签' : '展开主题与标签'}
              title={expanded ? '收起主题与标签' : '展开主题与标签'}
              onClick={() => setExpanded((v) => !v)}
            >
              <Icon name="chevronRight" size={14} />
            </button>
          </div>
          {expanded ? (
            <div id={panelId} className="ml-note-taxonomy-fields">
              <fieldset disabled={fieldsDisabled}>
                <legend>主题</legend>
                {topics.length === 0 ? (
                  <p className="ml-muted">请先在侧栏创建主题</p>
                ) : (
                  editorLevelGroups(topics, selection).map((group) => (
                    <div key={group.heading} className="ml-level-group" role="group" aria-label={group.heading}>
                      <p className="ml-level-heading">{group.heading}</p>
                      {group.topics.map((t) => (
                        <label key={t.id} className="ml-check">
                          <input
                            type="checkbox"
                            aria-label={topicCheckLabel(topics, t)}
                            checked={selection.includes(t.id)}
                            onChange={() => send(toggleTopic(topics, selection, t.id), tagIds)}
                          />
                          <span>{t.name}</span>
                        </label>
                      ))}
                    </div>
                  ))
                )}
              </fieldset>
              <fieldset disabled={fieldsDisabled}>
                <legend>标签</legend>
                {tags.length === 0 ? (
                  <p className="ml-muted">请先在侧栏创建标签</p>
                ) : (
                  tags.map((t) => (
                    <label key={t.id} className="ml-check">
                      <input
                        type="checkbox"
                        checked={tagIds.includes(t.id)}
                        onChange={() =>
                          send(selection, tagIds.includes(t.id) ? tagIds.filter((id) => id !== t.id) : [...tagIds, t.id])
                        }
                      />
                      <span>{t.name}</span>
                    </label>
                  ))
                )}
              </fieldset>
            </div>
          ) : null}
        </>
      )}
      {readError || save.error ? (
        <p className="ml-taxonomy-error" role="alert">
          {errorMessage(save.error ?? readError)}
        </p>
      ) : null}
    </div>
  );
}
