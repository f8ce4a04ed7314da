/**
 * The diagram's files as the page writes them: the picture of the canvas and the
 * specification file (after a confirmation in strict mode when validation found errors).
 */
import type { Engine } from '$engine';
import type { Analysis } from '$interfaces/analysis';
import type { DiagramDocument, DiagramNode, EditorMode } from '$interfaces/diagram';
import { exportDiagram, pngFileName } from '../files/diagram-files';
import { exportPagePng } from '../files/png';
import { exportConfirmation } from '../sidebar/sidebar-data';
import { plain } from './autosave';

/** A question the page asks before it goes on. */
export interface PendingConfirmation {
	title: string;
	message: string;
	confirmLabel: string;
	confirmVariant: 'default' | 'danger';
	onConfirm: () => void;
	/** A third answer offered beside Cancel and the confirm button. */
	alternate?: { label: string; variant: 'default' | 'danger'; onChoose: () => void };
	/** What Cancel does besides closing the question. */
	onCancel?: () => void;
}

/** What the files need of the page. */
export interface FilesPage {
	readonly document: DiagramDocument;
	readonly nodes: readonly DiagramNode[];
	readonly projectName: string;
	readonly editorMode: EditorMode;
	readonly analysis: Analysis | null;
	engine(): Engine;
	confirm(confirmation: PendingConfirmation): void;
}

/** Resolves after the browser has drawn `count` frames (at once where nothing is drawn). */
function nextFrames(count: number): Promise<void> {
	if (typeof requestAnimationFrame === 'undefined' || count <= 0) return Promise.resolve();
	return new Promise((resolve) =>
		requestAnimationFrame(() => void nextFrames(count - 1).then(resolve))
	);
}

export class DiagramFiles {
	/** Raised while a picture of the canvas is taken. */
	capturing = $state(false);
	readonly #page: FilesPage;

	constructor(page: FilesPage) {
		this.#page = page;
	}

	/** Downloads a picture of the canvas (nothing when there is no node to draw). */
	async exportPng(): Promise<void> {
		const nodes = this.#page.nodes.filter((node) => node.type !== 'image');
		if (nodes.length === 0) return;
		// The canvas draws only what is on screen; for the picture it draws every node.
		this.capturing = true;
		try {
			await nextFrames(2);
			await exportPagePng(nodes, pngFileName(this.#page.projectName));
		} catch (error) {
			console.error('[Pelorant] PNG export failed:', error);
		} finally {
			this.capturing = false;
		}
	}

	/** Downloads the specification file; in strict mode with errors, after a confirmation. */
	exportJson(): void {
		const page = this.#page;
		const run = () => {
			try {
				exportDiagram(page.engine(), {
					document: plain(page.document),
					projectName: page.projectName,
					mode: page.editorMode
				});
			} catch (error) {
				console.error('[Pelorant] Export failed:', error);
			}
		};
		const validation = page.analysis?.validation;
		if (page.editorMode === 'strict' && validation && !validation.canExport) {
			page.confirm({
				...exportConfirmation(validation.errorCount),
				confirmVariant: 'default',
				onConfirm: run
			});
			return;
		}
		run();
	}
}
