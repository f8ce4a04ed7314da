import { SPEC_FILE_MAX_BYTES } from '$interfaces/specfile';

/** The message shown when a chosen file cannot be read. */
export const READ_FAILED = 'Failed to read file.';

/**
 * A chosen file's text. Files above the import limit are refused before they are read, so a
 * huge file costs no memory; the engine refuses oversized texts with the same words.
 */
export async function readTextFile(file: Blob, maxBytes = SPEC_FILE_MAX_BYTES): Promise<string> {
	if (file.size > maxBytes) {
		const megabytes = (file.size / (1 << 20)).toFixed(1);
		throw new Error(
			`The file is too large to import (${megabytes} MB; the limit is ${maxBytes >> 20} MB).`
		);
	}
	try {
		return await file.text();
	} catch {
		throw new Error(READ_FAILED);
	}
}
