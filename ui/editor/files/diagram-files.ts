/**
 * Whole-diagram files: the specification file written for people and coding tools, and the
 * JSON or YAML files read back into a new, unsaved diagram. The engine writes and reads the
 * format; this module moves files in and out of the page.
 */
import type { Engine } from '$engine';
import type { DiagramDocument, EditorMode } from '$interfaces/diagram';
import type { SpecImport } from '$interfaces/specfile';
import { downloadFile } from './download';
import { readTextFile } from './read';

export interface ExportRequest {
	document: DiagramDocument;
	projectName: string;
	mode: EditorMode;
}

/** Writes the specification file (with the current mode's validation summary) and downloads it. */
export function exportDiagram(engine: Engine, request: ExportRequest): string {
	const { fileName, text } = engine.exportSpec(request);
	downloadFile(fileName, text, 'application/json');
	return fileName;
}

/**
 * Reads a chosen file into a new diagram. A refused file throws an Error whose message is the
 * error toast's text, exactly as it is to be shown.
 */
export async function readDiagramFile(engine: Engine, file: File): Promise<SpecImport> {
	const text = await readTextFile(file);
	return engine.importSpec(text, { fileName: file.name });
}

/** "pelorant-" + project name (or "canvas") + "-" + YYYY-MM-DD + ".png", the day as the JSON export's. */
export function pngFileName(projectName: string, now: Date = new Date()): string {
	return `pelorant-${projectName || 'canvas'}-${now.toISOString().slice(0, 10)}.png`;
}
