// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { Editor } from '@tiptap/core';
import { markdownToJSON } from '../../body';
import { createBridge } from './bridge';
import { editorExtensions } from './index';

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

test('task item boxes are named in Chinese after their text, as the todo views name theirs', () => {
  const element = document.createElement('div');
  document.body.appendChild(element);
  editor = new Editor({ element, extensions: editorExtensions(createBridge()), content: markdownToJSON('- [ ] 买牛奶\n  - [ ] 全脂\n- [x] 交房租') });
  const labels = Array.from(element.querySelectorAll('input[type="checkbox"]')).map((box) => box.getAttribute('aria-label'));
  expect(labels).toEqual(['完成「买牛奶」', '完成「全脂」', '将「交房租」标记为未完成']);
});
