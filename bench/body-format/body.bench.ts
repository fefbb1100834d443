// Throughput of the body reader + writer on a 1 MB realistic body, next to
// markdown-it's bare parse of the same text in the same run.
import { it } from 'vitest';
import MarkdownIt from 'markdown-it';
import { docToMarkdown, markdownToDoc, markdownPlainText } from '../../client/content/body';

function realisticBody(targetBytes: number): string {
  const sections: string[] = [];
  let i = 0;
  const bytes = () => Buffer.byteLength(sections.join('\n\n'));
  while (bytes() < targetBytes) {
    i++;
    sections.push(
      `# <span style="color: #35483c; font-size: 24px" data-default-style="true" data-default-heading-style="true">第${i}节 周记</span>`,
      `<!-- ml:indent:1 -->\n今天读了 **《深入理解计算机系统》** 的第 ${i} 章，记下几点：<span style="color: #c00000">缓存命中率</span>比想象中重要，*局部性*决定了一切。See [附件](/api/attachments/0b5e3a4c-1f6a-4d53-9a55-3c1b8f2d7e10) and \`perf stat\` output.`,
      `- [ ] 复习第 ${i} 章习题 @due(2026-01-05)\n- [x] 整理笔记 !p1\n  - [ ] 补充图示\n- [ ] 给小王回邮件 @memo64(5rWL)`,
      `1. 准备材料\n2. 写大纲\n3. ~~初稿~~ 终稿`,
      `> 引用一段话：学而不思则罔，思而不学则殆。\n>\n> —— 《论语》`,
      '```ts\nconst hits = cache.get(key) ?? 0;\ncache.set(key, hits + 1);\n```',
      `<!-- tbl-geometry: {"cw":[[160],[120],[200]],"rh":[null,48,null],"m":[[1,0,1,2]]} -->\n\n\n| 项目 | 时间 | 备注 |\n| --- | :-: | --: |\n| 阅读 |  | 两小时<br>晚上 |\n| 运动 | 30 分钟 | 跑步 \\| 拉伸 |`,
      `普通段落，包含 ++下划线++ 和 <span style="font-size: 18px" data-explicit-font-size="true">大号字</span>，以及一个很长的句子用来模拟真实的笔记内容，里面有中文也有 English words mixed together.`,
    );
  }
  return sections.join('\n\n');
}

function measure(label: string, run: () => void, bytes: number): number {
  run(); // warm up
  const rounds = 5;
  const start = performance.now();
  for (let r = 0; r < rounds; r++) run();
  const seconds = (performance.now() - start) / 1000 / rounds;
  const mbs = bytes / 1_048_576 / seconds;
  console.log(`${label.padEnd(34)} ${(seconds * 1000).toFixed(1).padStart(8)} ms  ${mbs.toFixed(2).padStart(7)} MB/s`);
  return mbs;
}

it('body format throughput', () => {
  const body = realisticBody(1_048_576);
  const bytes = Buffer.byteLength(body);
  const md = new MarkdownIt('default', { html: true });
  console.log(`body: ${(bytes / 1_048_576).toFixed(2)} MB, ${body.split('\n').length} lines`);
  const baseline = measure('markdown-it parse (baseline)', () => void md.parse(body, {}), bytes);
  const read = measure('read (markdownToDoc)', () => void markdownToDoc(body), bytes);
  const doc = markdownToDoc(body);
  const write = measure('write (docToMarkdown)', () => void docToMarkdown(doc), bytes);
  const both = measure('read + write', () => void docToMarkdown(markdownToDoc(body)), bytes);
  measure('plain text (whole body)', () => void markdownPlainText(body), bytes);
  console.log(`ratios to markdown-it parse: read ${(read / baseline).toFixed(2)}, write ${(write / baseline).toFixed(2)}, read+write ${(both / baseline).toFixed(2)}`);
}, 600_000);
