/**
 * Taking images in, one file after another: compressed, uploaded to where the diagram's images
 * live, then measured from the stored address. A file that fails does not stop the others.
 */

/** An image stored and measured, ready to become an image node or a screen. */
export interface TakenImage {
	url: string;
	width: number;
	height: number;
	/** The file name without its last extension. */
	name: string;
	filename: string;
}

export interface IntakeSteps {
	compress(file: File): Promise<Blob>;
	/** Stores the image; answers its address. */
	upload(image: Blob, filename: string): Promise<string>;
	/** The natural size of the image at an address. */
	measure(url: string): Promise<{ width: number; height: number }>;
}

export interface IntakeOutcome {
	images: TakenImage[];
	/** One message per failed file, in file order. */
	errors: string[];
}

/** "plan.v2.png" → "plan.v2"; a name without an extension stays as it is. */
export function baseName(filename: string): string {
	const dot = filename.lastIndexOf('.');
	return dot > 0 ? filename.slice(0, dot) : filename;
}

function messageOf(error: unknown, fallback: string): string {
	return error instanceof Error && error.message ? error.message : fallback;
}

export async function takeImages(
	files: readonly File[],
	steps: IntakeSteps,
	progress: (done: number, total: number) => void = () => {}
): Promise<IntakeOutcome> {
	const outcome: IntakeOutcome = { images: [], errors: [] };
	progress(0, files.length);
	for (const [i, file] of files.entries()) {
		try {
			const url = await steps.upload(await steps.compress(file), file.name);
			let size;
			try {
				size = await steps.measure(url);
			} catch {
				throw new Error(`Failed to load: ${file.name}`);
			}
			outcome.images.push({ url, ...size, name: baseName(file.name), filename: file.name });
		} catch (error) {
			outcome.errors.push(messageOf(error, `Failed: ${file.name}`));
		}
		progress(i + 1, files.length);
	}
	return outcome;
}

/** The files of a drop or a choice that are images. */
export function imageFiles(files: Iterable<File> | null | undefined): File[] {
	return [...(files ?? [])].filter((file) => file.type.startsWith('image/'));
}
