export { ExportMenu, type ExportMenuProps } from './ExportMenu';
export { runExport, buildExportFile } from './runExport';
export { EXPORT_FORMATS, exportFileName, type ExportFormat, type ExportNote } from './exportDocument';
