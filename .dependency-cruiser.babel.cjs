// How dependency-cruiser reads the client's TypeScript: its TypeScript
// reader needs TypeScript below 7, so the sources go through Babel instead.
// Type-only imports count as dependencies too: they are turned into plain
// imports before the TypeScript preset strips the types.
function keepTypeImports() {
  const asValue = (path) => {
    if (path.node.importKind === 'type' || path.node.exportKind === 'type') {
      path.node.importKind = 'value';
      path.node.exportKind = 'value';
    }
    for (const specifier of path.node.specifiers ?? []) {
      if (specifier.importKind === 'type') specifier.importKind = 'value';
      if (specifier.exportKind === 'type') specifier.exportKind = 'value';
    }
  };
  // On entering the program, ahead of the preset, which drops type imports there.
  return {
    visitor: {
      Program(program) {
        program.traverse({
          ImportDeclaration: asValue,
          ExportNamedDeclaration(path) {
            if (path.node.source) asValue(path);
          },
        });
      },
    },
  };
}

module.exports = {
  babelrc: false,
  configFile: false,
  plugins: [keepTypeImports],
  presets: [['@babel/preset-typescript', { onlyRemoveTypeImports: true, isTSX: false, allExtensions: false }]],
};
