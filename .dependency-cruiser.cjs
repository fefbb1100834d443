// One-way layers in the client: a folder may import only the folders listed
// for it (and itself). A lower layer learns of a higher one only through a
// registration it exposes (for example registerSignOutParticipant in
// client/core/session.ts), never by importing it.
//
//   core      service access, session, preferences, dates, local database, platform
//   ui        shared widgets
//   content   note bodies, editor, attachments, comparison, export
//   offline   local cache, draft queue, sync     todos  todo records and calls
//   todoviews the todo centre and panels, the todo queue wired to the offline store
//   browse    lists, calendar, search            sharing   links, grants, share intake
//   accounts  sign-in and account pages (may open the sharing dialogs)
//   fullcopy  the desktop's full local copy (registers itself with offline)
//   shell     the main window that puts it all together (may import every layer)
//
// Tests are held to the same rules as the code they sit beside.
const allowed = {
  core: [],
  ui: ['core'],
  content: ['core', 'ui'],
  offline: ['core', 'ui', 'content'],
  todos: ['core', 'ui', 'content'],
  todoviews: ['core', 'ui', 'content', 'offline', 'todos'],
  browse: ['core', 'ui', 'content', 'offline', 'todos'],
  sharing: ['core', 'ui', 'content', 'offline', 'todos'],
  accounts: ['core', 'ui', 'content', 'offline', 'todos', 'sharing'],
  fullcopy: ['core', 'ui', 'content', 'offline', 'todos'],
};
const layers = [...Object.keys(allowed), 'shell'];

const layerRules = Object.entries(allowed).map(([layer, below]) => {
  const barred = layers.filter((other) => other !== layer && !below.includes(other));
  return {
    name: `${layer}-imports-only-${below.length ? below.join('-') : 'itself'}`,
    comment: `client/${layer} may import only ${below.length ? below.map((b) => `client/${b}`).join(', ') : 'itself'}`,
    severity: 'error',
    from: { path: `^client/${layer}/` },
    to: { path: [`^client/(${barred.join('|')})/`, '^client/[^/]+\\.tsx?$'] },
  };
});

module.exports = {
  forbidden: [
    ...layerRules,
    {
      name: 'content-export-is-a-leaf',
      comment: 'the rest of client/content does not import client/content/export; only higher layers do',
      severity: 'error',
      from: { path: '^client/content/', pathNot: '^client/content/export/' },
      to: { path: '^client/content/export/' },
    },
    {
      name: 'plain-body-without-the-editor',
      comment:
        'the Markdown plain-text, search, comparison and export code runs in the main window before the editor is loaded: it does not import the editor schema (client/content/body/schema.ts and what builds on it) or the TipTap editor packages (the model types of @tiptap/pm/model may be named)',
      severity: 'error',
      from: {
        pathNot: '\\.test\\.tsx?$',
        path: '^client/content/(body/(geometry|plainText|markdownIt|htmlTag|textStyle|memoTag|searchMatch|markers|tableValues)\\.ts$|compare/|export/(index|ExportMenu|runExport|exportDocument|tableMerges)\\.tsx?$)',
      },
      to: { path: ['^client/content/body/(index|schema|reader|writer|tableLayout)\\.ts$', '@tiptap/(core|react|starter-kit|extensions?|extension-|pm/(view|state|tables|history|commands))'] },
    },
    {
      name: 'main-window-without-the-editor-schema',
      comment:
        'the layers above client/content are in the main window from the start: they take plain text, search and markers from their own modules under client/content/body, not through its index or the editor schema, which would bring the editor code along',
      severity: 'error',
      from: { path: '^client/(core|ui|offline|todos|todoviews|browse|sharing|accounts|fullcopy|shell)/', pathNot: '\\.test\\.tsx?$' },
      to: { path: '^client/content/body/(index|schema|reader|writer|tableLayout)\\.ts$' },
    },
    {
      name: 'no-unknown-folder',
      comment: 'every client folder has its place in the rules above (add new folders there and to client/README.md)',
      severity: 'error',
      from: { path: '^client/', pathNot: `^client/((${layers.join('|')}|styles)/|[^/]+$)` },
      to: {},
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    babelConfig: { fileName: '.dependency-cruiser.babel.cjs' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.json'] },
  },
};
