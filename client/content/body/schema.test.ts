import { describe, expect, it } from 'vitest';
import { bodySchema } from './schema';

describe('body schema', () => {
  it('has the node and mark names and attributes of the body model', () => {
    const s = bodySchema();
    expect(Object.keys(s.nodes).sort()).toEqual(
      [
        'blockquote', 'bulletList', 'codeBlock', 'doc', 'hardBreak', 'heading', 'horizontalRule', 'image', 'listItem',
        'orderedList', 'paragraph', 'table', 'tableCell', 'tableHeader', 'tableRow', 'taskItem', 'taskList', 'text',
      ].sort(),
    );
    expect(Object.keys(s.marks)).toEqual(expect.arrayContaining(['bold', 'italic', 'strike', 'code', 'underline', 'link', 'textColor']));
    const attrs = (name: string) => Object.keys(s.nodes[name].spec.attrs ?? {});
    for (const n of ['paragraph', 'heading', 'bulletList', 'orderedList', 'taskList']) expect(attrs(n)).toContain('indent');
    expect(attrs('orderedList')).toContain('start');
    expect(attrs('taskItem')).toContain('checked');
    expect(attrs('table')).toContain('offsetX');
    expect(attrs('tableRow')).toContain('minHeight');
    for (const c of ['tableCell', 'tableHeader']) expect(attrs(c)).toEqual(expect.arrayContaining(['colspan', 'rowspan', 'colwidth', 'align', 'textAlign']));
    expect(Object.keys(s.marks.textColor.spec.attrs ?? {})).toEqual(['color', 'fontSize', 'defaultStyle', 'defaultHeadingStyle', 'explicitFontSize']);
    expect(s.nodes.image.isInline).toBe(false);
    expect(s.nodes.taskItem.spec.content).toBe('paragraph block*');
  });

  it('lets inline code share text with other marks', () => {
    const s = bodySchema();
    const set = s.marks.code.create().addToSet([s.marks.bold.create()]);
    expect(set.map((m) => m.type.name).sort()).toEqual(['bold', 'code']);
  });
});
