/**
 * Images entering the diagram: dropped or pasted files become image nodes or screens, and a
 * chosen file becomes the open screen's new image. Uploads go to the local server inside the
 * desktop host and to the cloud file store on the web; images of the cloud file store that a
 * screen no longer uses are released.
 */
import { releaseCloudImage, uploadCloudImage, uploadDesktopImage } from '$interfaces/images';
import type { DiagramNode, DocumentPatch, Screen } from '$interfaces/diagram';
import type { Notifier } from '../context';
import { isCloudStoreImage } from '../images/address';
import { compressImage, measureImage } from '../images/browser';
import {
	takeImages,
	type IntakeOutcome,
	type IntakeSteps,
	type TakenImage
} from '../images/intake';
import { imageNode } from '../palette';
import type { ScreenOps } from './screen-ops';

export const ATTACH_FAILED = 'Failed to attach image. Please try again.';

/** What the intake needs of the page. */
export interface ImageIntakePage {
	readonly nodes: readonly DiagramNode[];
	readonly screenOps: ScreenOps;
	imageUploading: boolean;
	change(patch: DocumentPatch): void;
	openScreen(screenId: string): void;
}

export interface ImageIntakeOptions {
	desktop: boolean;
	localBase: string;
	notify: Notifier;
	newId(): string;
	/** Where the cloud file store's paths are asked on the web: the page's own origin (""). */
	pageOrigin?: string;
	/** The steps that need a browser and the stores; the defaults compress, upload and load for real. */
	steps?: Partial<IntakeSteps>;
}

export class ImageIntake {
	readonly #page: ImageIntakePage;
	readonly #options: ImageIntakeOptions;
	readonly steps: IntakeSteps;

	constructor(page: ImageIntakePage, options: ImageIntakeOptions) {
		this.#page = page;
		this.#options = options;
		this.steps = {
			compress: (file) => compressImage(file),
			upload: (image, filename) =>
				options.desktop
					? uploadDesktopImage(image, filename, options.localBase)
					: uploadCloudImage(image, filename, options.pageOrigin),
			measure: measureImage,
			...options.steps
		};
	}

	/** Compresses, uploads and measures the files, one after another. */
	take(files: File[], progress?: (done: number, total: number) => void): Promise<IntakeOutcome> {
		return takeImages(files, this.steps, progress);
	}

	/** One image node per image, each placed further down and right, as one change. */
	addImageNodes(images: readonly TakenImage[]): void {
		const nodes: DiagramNode[] = [];
		for (const image of images) {
			nodes.push(imageNode(image, [...this.#page.nodes, ...nodes], { newId: this.#options.newId }));
		}
		if (nodes.length) this.#page.change({ upsertNodes: nodes });
	}

	/** One screen per image, none opened unless there is only one. */
	screensFromImages(images: readonly TakenImage[]): void {
		const ids = images.map((image) =>
			this.#page.screenOps.createFromImage(
				{
					url: image.url,
					width: image.width,
					height: image.height,
					name: image.name,
					filename: image.filename
				},
				false
			)
		);
		if (ids.length === 1) this.#page.openScreen(ids[0]!);
	}

	/** Pasted or dropped files on the canvas: image nodes of those that are images. */
	async addImageFiles(files: File[]): Promise<void> {
		if (!files.length) return;
		const outcome = await this.take(files);
		this.addImageNodes(outcome.images);
		for (const message of outcome.errors) this.#options.notify.error(message);
	}

	/** A new image for the open screen; its regions stay where they are (they are relative). */
	async attachImage(file: File): Promise<void> {
		const screen = this.#page.screenOps.openScreen;
		if (!screen) return;
		this.#page.imageUploading = true;
		try {
			const compressed = await this.steps.compress(file);
			const local = URL.createObjectURL(compressed);
			let size;
			try {
				size = await this.steps.measure(local);
			} finally {
				URL.revokeObjectURL(local);
			}
			const url = await this.steps.upload(compressed, file.name);
			this.release(screen);
			this.#page.screenOps.setImage({ url, ...size, filename: file.name });
		} catch (error) {
			console.error('Image attach failed:', error);
			this.#options.notify.error(ATTACH_FAILED);
		} finally {
			this.#page.imageUploading = false;
		}
	}

	/** Releases a screen's image when it lives in the cloud file store; nothing else is released. */
	release(screen: Screen | undefined): void {
		const url = screen?.imageUrl;
		if (url && isCloudStoreImage(url)) void releaseCloudImage(url, this.#options.pageOrigin);
	}
}
