/**
 * Screen files: one annotated screen written for another diagram, and read back as a new
 * screen. The engine writes and reads the format; this module moves files in and out.
 */
import type { Engine } from '$engine';
import type { ScreenImport } from '$interfaces/specfile';
import { downloadFile } from './download';
import { readTextFile } from './read';

/** Writes a screen of the engine's held document to a file and downloads it; answers its name. */
export function exportScreenFile(engine: Engine, screenId: string, projectName: string): string {
	const { fileName, text } = engine.exportScreen(screenId, projectName);
	downloadFile(fileName, text, 'application/json');
	return fileName;
}

/**
 * Reads a chosen screen file, checked against the engine's held document. A refused file
 * throws an Error whose message is the error toast's text.
 */
export async function readScreenFile(engine: Engine, file: File): Promise<ScreenImport> {
	const text = await readTextFile(file);
	return engine.importScreen(text, { fileName: file.name });
}
