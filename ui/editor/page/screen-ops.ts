/**
 * The page's operations on screens and their regions. Rules that touch the canvas (the
 * screen node following its screen, promoted components and their wiring) are asked of the
 * engine; every operation is one change of the write path, so the screen view's edits undo
 * like any other.
 */
import type { Engine } from '$engine';
import type { DiagramNode, DocumentPatch, NodeKind, Region, Screen } from '$interfaces/diagram';
import type { ScreenViewOps } from '../host';
import { nextPalettePosition } from '../palette';
import type { ChangeOptions } from './editor-page.svelte';
import { dataPatch, joinPatches } from './edits';
import type { SessionState } from './session-state.svelte';

export const UNTITLED_SCREEN = 'Untitled Screen';
const PROMOTED_LABEL = 'Promoted Region';

/** What the screen operations need of the page. */
export interface ScreensPage {
	readonly nodes: readonly DiagramNode[];
	readonly screens: readonly Screen[];
	readonly session: SessionState;
	engine(): Engine;
	change(patch: DocumentPatch, options?: ChangeOptions): void;
}

/** An image taken in for a screen. */
export interface ScreenImage {
	url: string;
	width: number;
	height: number;
	name?: string;
	filename?: string;
}

export interface ScreenSources {
	newId(): string;
	random(): number;
}

export class ScreenOps implements ScreenViewOps {
	readonly #page: ScreensPage;
	readonly #sources: ScreenSources;

	constructor(page: ScreensPage, sources: ScreenSources) {
		this.#page = page;
		this.#sources = sources;
	}

	get openScreen(): Screen | null {
		const id = this.#page.session.openScreenId;
		return id === null ? null : (this.#page.screens.find((screen) => screen.id === id) ?? null);
	}

	newRegionId(): string {
		return this.#sources.newId();
	}

	#screen(id: string): Screen | undefined {
		return this.#page.screens.find((screen) => screen.id === id);
	}

	#open(id: string): void {
		const session = this.#page.session;
		session.openSubviewId = null;
		session.openScreenId = id;
		session.selectedRegionId = null;
		session.selectNode(null);
	}

	/** A new screen of the image with its screen node at the next palette place; returns its id. */
	createFromImage(image: ScreenImage, open = true): string {
		const screen: Screen = {
			id: this.#sources.newId(),
			name: image.name || UNTITLED_SCREEN,
			imageUrl: image.url,
			imageWidth: image.width,
			imageHeight: image.height,
			...(image.filename ? { imageFilename: image.filename } : {}),
			regions: []
		};
		const node = this.#page
			.engine()
			.screenNode(screen, nextPalettePosition(this.#page.nodes, this.#sources.random));
		this.#page.change({ upsertScreens: [screen], upsertNodes: [node] });
		if (open) this.#open(screen.id);
		return screen.id;
	}

	createEmpty(): string {
		return this.createFromImage({ url: '', width: 1920, height: 1080, name: UNTITLED_SCREEN });
	}

	/** The screen's name and its screen node's label; keystrokes in a row are one step. */
	rename(screenId: string, name: string): void {
		const screen = this.#screen(screenId);
		if (!screen || screen.name === name) return;
		const screenNodes = new Set(
			this.#page.nodes
				.filter((node) => node.type === 'screen' && node.data.screenId === screenId)
				.map((node) => node.id)
		);
		this.#page.change(
			joinPatches(
				{ upsertScreens: [{ ...screen, name }] },
				dataPatch(this.#page.nodes, screenNodes, { label: name })
			),
			{ key: `screen-name:${screenId}` }
		);
	}

	/**
	 * The open screen takes a new region list; its components and screen node follow. Moves
	 * and resizes under one `key` in quick succession are one step.
	 */
	updateRegions(regions: readonly Region[], key?: string): void {
		const screen = this.openScreen;
		if (!screen) return;
		this.#byEngine((engine) => engine.updateRegions(screen.id, regions), 'Region update', key);
	}

	selectRegion(id: string | null): void {
		this.#page.session.selectedRegionId = id;
	}

	/** A region's label; a promoted region's component takes it too ("Promoted Region" when empty). */
	setRegionLabel(regionId: string, label: string): void {
		const screen = this.openScreen;
		const region = screen?.regions?.find((r) => r.id === regionId);
		if (!screen || !region) return;
		const next: Region = { ...region, label };
		if (label === '') delete next.label;
		const regions = (screen.regions ?? []).map((r) => (r.id === regionId ? next : r));
		this.#byEngine(
			(engine) => {
				const patch = engine.updateRegions(screen.id, regions);
				if (!region.componentNodeId) return patch;
				const component = new Set([region.componentNodeId]);
				return joinPatches(
					patch,
					dataPatch(this.#page.nodes, component, { label: label || PROMOTED_LABEL })
				);
			},
			'Region label',
			`region-label:${regionId}`
		);
	}

	/** Lists a node in a region of the open screen; the screen node follows at the next update. */
	addNodeToRegion(nodeId: string, regionId: string): void {
		this.#changeRegion(regionId, (region) =>
			region.elementIds.includes(nodeId)
				? region
				: { ...region, elementIds: [...region.elementIds, nodeId] }
		);
	}

	/** A new node of `kind` at the next palette place, made from the open screen and listed in the region. */
	createAndPlace(kind: NodeKind, data: Record<string, unknown>, regionId: string): string | null {
		const screen = this.openScreen;
		const region = screen?.regions?.find((r) => r.id === regionId);
		if (!screen || !region) return null;
		const node: DiagramNode = {
			id: this.#sources.newId(),
			type: kind,
			position: nextPalettePosition(this.#page.nodes, this.#sources.random),
			data: { ...data, createdFromScreenId: screen.id }
		};
		const regions = (screen.regions ?? []).map((r) =>
			r.id === regionId ? { ...r, elementIds: [...r.elementIds, node.id] } : r
		);
		this.#page.change({ upsertNodes: [node], upsertScreens: [{ ...screen, regions }] });
		return node.id;
	}

	/** The region becomes a component on the canvas, wired to its data points. */
	promoteRegion(regionId: string): void {
		const screen = this.openScreen;
		if (!screen) return;
		const position = {
			x: 300 + this.#sources.random() * 100,
			y: 200 + this.#sources.random() * 100
		};
		this.#byEngine(
			(engine) => engine.promoteRegion(screen.id, regionId, position).patch,
			'Promote'
		);
	}

	/** The region's component goes, with its edges; the region and its elements stay. */
	demoteRegion(regionId: string): void {
		const screen = this.openScreen;
		if (!screen) return;
		this.#byEngine((engine) => engine.demoteRegion(screen.id, regionId), 'Demote');
	}

	/** Removes a region (with its component when promoted). */
	removeRegion(regionId: string): void {
		const screen = this.openScreen;
		if (!screen) return;
		if (this.#page.session.selectedRegionId === regionId) this.selectRegion(null);
		this.updateRegions((screen.regions ?? []).filter((r) => r.id !== regionId));
	}

	/** The open screen's image fields (regions are relative and stay as they are). */
	setImage(
		image: Required<Pick<ScreenImage, 'url' | 'width' | 'height'>> & { filename: string }
	): void {
		const screen = this.openScreen;
		if (!screen) return;
		this.#page.change({
			upsertScreens: [
				{
					...screen,
					imageUrl: image.url,
					imageWidth: image.width,
					imageHeight: image.height,
					imageFilename: image.filename
				}
			]
		});
	}

	#changeRegion(regionId: string, change: (region: Region) => Region): void {
		const screen = this.openScreen;
		const regions = screen?.regions ?? [];
		const index = regions.findIndex((r) => r.id === regionId);
		const region = regions[index];
		if (!screen || !region) return;
		const next = change(region);
		if (next === region) return;
		this.#page.change({
			upsertScreens: [{ ...screen, regions: regions.map((r, i) => (i === index ? next : r)) }]
		});
	}

	#byEngine(compute: (engine: Engine) => DocumentPatch, what: string, key?: string): void {
		let patch: DocumentPatch;
		try {
			patch = compute(this.#page.engine());
		} catch (error) {
			console.error(`[Pelorant] ${what} failed:`, error);
			return;
		}
		this.#page.change(patch, key ? { key } : {});
	}
}
