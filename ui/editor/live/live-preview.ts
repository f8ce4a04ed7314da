/**
 * The live preview: while a project is open inside the desktop host, the local server's
 * change stream for it is followed and every change is applied to the open diagram at once,
 * as a change from outside (no autosave, not undone by the user's undo), with a short
 * highlight of what arrived. Each event costs one small patch: the changed entity, never a
 * copy of the whole diagram.
 */
import type { DiagramEdge, DiagramNode, DocumentPatch, Screen } from '$interfaces/diagram';
import type { LivePreviewControl, LivePreviewHooks } from '../page/live-hooks';

/** How long each kind of arrival stays highlighted. */
export const HIGHLIGHT_MS = { nodeCreated: 600, nodeUpdated: 400, edgeCreated: 800 } as const;
/**
 * Highlights that end while others ended less than this long ago are cleared together at the
 * end of it: during a burst of arrivals the canvas is drawn again for their ends a few times a
 * second rather than once per arrival. Their animations are over by then, so nothing shows it.
 */
export const CLEAR_BATCH_MS = 250;
/** "state:changed" reloads the project at most once in this time. */
export const RELOAD_THROTTLE_MS = 2000;

/** One message of the change stream. */
export interface LiveEvent {
	type: string;
	timestamp?: string;
	entityId?: string;
	entity?: Record<string, unknown>;
	removedEdgeIds?: string[];
}

/** The part of an EventSource the live preview uses. */
export interface EventStream {
	onopen: ((event: Event) => void) | null;
	onmessage: ((event: MessageEvent) => void) | null;
	onerror: ((event: Event) => void) | null;
	close(): void;
}

export interface LivePreviewOptions {
	/** The local server. */
	base: string;
	/** The desktop session token, sent on the stream's address only. */
	token?: () => string | null | undefined;
	/** Opens a server-sent event stream (the browser's EventSource in the app). */
	open(url: string): EventStream;
	/** Whole-list edge normalisation (the engine's), for edges that arrive. */
	normaliseEdges(edges: DiagramEdge[]): DiagramEdge[];
	now?: () => number;
	log?: Pick<Console, 'log' | 'error'>;
}

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isPosition(value: unknown): value is { x: number; y: number } {
	return isRecord(value) && typeof value.x === 'number' && typeof value.y === 'number';
}

const text = (value: unknown): string | undefined =>
	typeof value === 'string' ? value : undefined;

export class LivePreview implements LivePreviewControl {
	readonly #options: LivePreviewOptions;
	#stream: EventStream | null = null;
	#projectId: string | null = null;
	#hooks: LivePreviewHooks | null = null;
	#lastReload = 0;
	readonly #timers = new Map<string, ReturnType<typeof setTimeout>>();
	/** Highlights whose time is up, waiting for the next clearing. */
	readonly #ended = new Set<string>();
	#clearing: ReturnType<typeof setTimeout> | undefined;
	#lastClear = -Infinity;

	constructor(options: LivePreviewOptions) {
		this.#options = options;
	}

	get #log() {
		return this.#options.log ?? console;
	}

	start(projectId: string, hooks: LivePreviewHooks): void {
		this.stop();
		this.#projectId = projectId;
		this.#hooks = hooks;
		const address = `${this.#options.base}/api/projects/${encodeURIComponent(projectId)}/events`;
		const token = this.#options.token?.();
		const url = token ? `${address}?token=${encodeURIComponent(token)}` : address;
		const stream = this.#options.open(url);
		this.#stream = stream;
		// The address is logged without its query: the token never reaches a log.
		this.#log.log('[LivePreview] Connected to', address);
		stream.onopen = () => hooks.connected(true);
		stream.onerror = () => {
			this.#log.error('[LivePreview] Connection error — will auto-reconnect');
			hooks.connected(false);
		};
		stream.onmessage = (message) => {
			let event: unknown;
			try {
				event = JSON.parse(String(message.data));
			} catch (error) {
				this.#log.error('[LivePreview] Failed to parse event:', error);
				return;
			}
			if (isRecord(event) && typeof event.type === 'string')
				this.apply(event as unknown as LiveEvent);
		};
	}

	stop(): void {
		for (const timer of this.#timers.values()) clearTimeout(timer);
		this.#timers.clear();
		clearTimeout(this.#clearing);
		this.#clearing = undefined;
		this.#ended.clear();
		if (this.#stream) {
			this.#stream.close();
			this.#stream = null;
			this.#log.log('[LivePreview] Disconnected');
		}
		this.#projectId = null;
		this.#hooks = null;
	}

	/** Applies one event of the stream. */
	apply(event: LiveEvent): void {
		const hooks = this.#hooks;
		if (!hooks) return;
		if (typeof event.timestamp === 'string') hooks.serverTime(event.timestamp);
		const entity = isRecord(event.entity) ? event.entity : undefined;
		const id = text(event.entityId) ?? text(entity?.id);
		switch (event.type) {
			case 'connected':
				this.#log.log('[LivePreview] Connected');
				hooks.connected(true);
				return;
			case 'node:created':
				if (entity) this.#nodeCreated(hooks, entity);
				return;
			case 'node:updated':
				if (entity && id) this.#nodeUpdated(hooks, id, entity);
				return;
			case 'node:deleted':
				if (text(event.entityId)) this.#nodeDeleted(hooks, event.entityId!, event.removedEdgeIds);
				return;
			case 'edge:created':
				if (entity) this.#edgeCreated(hooks, entity);
				return;
			case 'edge:updated':
				if (entity && id) this.#edgeUpdated(hooks, id, entity);
				return;
			case 'edge:deleted':
				if (text(event.entityId) && hooks.edges().some((e) => e.id === event.entityId)) {
					this.#write(hooks, { removeEdges: [event.entityId!] });
				}
				return;
			case 'screen:created':
				if (entity) this.#screenCreated(hooks, entity);
				return;
			case 'screen:updated':
				if (entity && id) this.#screenUpdated(hooks, id, entity);
				return;
			case 'screen:deleted':
				if (text(event.entityId) && hooks.screens().some((s) => s.id === event.entityId)) {
					this.#write(hooks, { removeScreens: [event.entityId!] });
				}
				return;
			case 'state:changed':
				this.#stateChanged(hooks);
				return;
		}
	}

	/** Writes through the hooks with the applying flag raised. */
	#write(hooks: LivePreviewHooks, patch: DocumentPatch, options?: { displayOnly: true }): void {
		hooks.applying(() => hooks.apply(patch, options));
	}

	#nodeCreated(hooks: LivePreviewHooks, entity: Record<string, unknown>): void {
		const id = text(entity.id);
		if (!id || hooks.nodes().some((node) => node.id === id)) return;
		const node: DiagramNode = {
			id,
			type: text(entity.type) ?? 'datapoint',
			position: isPosition(entity.position)
				? { x: entity.position.x, y: entity.position.y }
				: { x: 0, y: 0 },
			data: isRecord(entity.data) ? entity.data : {},
			class: 'live-inserted'
		};
		this.#write(hooks, { upsertNodes: [node] });
		this.#highlight(`node:${id}`, HIGHLIGHT_MS.nodeCreated);
	}

	#nodeUpdated(hooks: LivePreviewHooks, id: string, entity: Record<string, unknown>): void {
		const node = hooks.nodes().find((n) => n.id === id);
		if (!node) return;
		const next: DiagramNode = {
			...node,
			...(text(entity.type) ? { type: text(entity.type)! } : {}),
			...(isPosition(entity.position)
				? { position: { x: entity.position.x, y: entity.position.y } }
				: {}),
			data: { ...node.data, ...(isRecord(entity.data) ? entity.data : {}) },
			class: 'live-updated'
		};
		this.#write(hooks, { upsertNodes: [next] });
		this.#highlight(`node:${id}`, HIGHLIGHT_MS.nodeUpdated);
	}

	#nodeDeleted(hooks: LivePreviewHooks, id: string, listed: unknown): void {
		const removedIds = new Set(
			Array.isArray(listed) ? listed.filter((e) => typeof e === 'string') : []
		);
		const edges = hooks
			.edges()
			.filter((edge) => edge.source === id || edge.target === id || removedIds.has(edge.id))
			.map((edge) => edge.id);
		const known = hooks.nodes().some((node) => node.id === id);
		if (!known && edges.length === 0) return;
		this.#write(hooks, {
			...(known ? { removeNodes: [id] } : {}),
			...(edges.length ? { removeEdges: edges } : {})
		});
	}

	#edgeCreated(hooks: LivePreviewHooks, entity: Record<string, unknown>): void {
		const id = text(entity.id);
		const source = text(entity.source);
		const target = text(entity.target);
		if (!id || !source || !target || hooks.edges().some((edge) => edge.id === id)) return;
		const data = isRecord(entity.data) ? entity.data : {};
		const edgeType = text(data.edgeType) ?? text(entity.type) ?? 'flows-to';
		const arrived: DiagramEdge = {
			id,
			source,
			target,
			type: 'typed',
			data: { ...data, edgeType, _liveInserted: true },
			class: 'live-inserted'
		};
		const [edge] = this.#options.normaliseEdges([arrived]);
		this.#write(hooks, { upsertEdges: [edge ?? arrived] });
		this.#highlight(`edge:${id}`, HIGHLIGHT_MS.edgeCreated);
	}

	#edgeUpdated(hooks: LivePreviewHooks, id: string, entity: Record<string, unknown>): void {
		const edge = hooks.edges().find((e) => e.id === id);
		if (!edge) return;
		const next: DiagramEdge = {
			...edge,
			...(text(entity.source) ? { source: text(entity.source)! } : {}),
			...(text(entity.target) ? { target: text(entity.target)! } : {}),
			data: { ...(edge.data ?? {}), ...(isRecord(entity.data) ? entity.data : {}) }
		};
		// The other edges are normal already: only this one needs completing.
		const [normal] = this.#options.normaliseEdges([next]);
		this.#write(hooks, { upsertEdges: [normal ?? next] });
	}

	#screenCreated(hooks: LivePreviewHooks, entity: Record<string, unknown>): void {
		const id = text(entity.id);
		if (!id || hooks.screens().some((screen) => screen.id === id)) return;
		const screen: Screen = {
			id,
			name: text(entity.name) ?? 'Untitled Screen',
			imageUrl: text(entity.imageUrl) ?? '',
			imageWidth: typeof entity.imageWidth === 'number' ? entity.imageWidth : 1920,
			imageHeight: typeof entity.imageHeight === 'number' ? entity.imageHeight : 1080,
			...(text(entity.imageFilename) ? { imageFilename: text(entity.imageFilename) } : {}),
			regions: Array.isArray(entity.regions) ? (entity.regions as Screen['regions']) : []
		};
		this.#write(hooks, { upsertScreens: [screen] });
	}

	#screenUpdated(hooks: LivePreviewHooks, id: string, entity: Record<string, unknown>): void {
		const screen = hooks.screens().find((s) => s.id === id);
		if (!screen) return;
		const next: Screen = { ...screen };
		if (text(entity.name) !== undefined) next.name = text(entity.name);
		if (text(entity.imageUrl) !== undefined) next.imageUrl = text(entity.imageUrl);
		if (typeof entity.imageWidth === 'number') next.imageWidth = entity.imageWidth;
		if (typeof entity.imageHeight === 'number') next.imageHeight = entity.imageHeight;
		if (Array.isArray(entity.regions)) next.regions = entity.regions as Screen['regions'];
		this.#write(hooks, { upsertScreens: [next] });
	}

	#stateChanged(hooks: LivePreviewHooks): void {
		const projectId = this.#projectId;
		if (!projectId) return;
		const now = this.#now();
		if (now - this.#lastReload <= RELOAD_THROTTLE_MS && this.#lastReload !== 0) {
			this.#log.log('[LivePreview] State changed — skipping reload (throttled)');
			return;
		}
		this.#log.log('[LivePreview] State changed — reloading project');
		this.#lastReload = now;
		void hooks.reload(projectId);
	}

	/** Highlights a thing for a while; a newer highlight of the same thing replaces the timer. */
	#highlight(key: string, ms: number): void {
		clearTimeout(this.#timers.get(key));
		this.#ended.delete(key);
		this.#timers.set(
			key,
			setTimeout(() => {
				this.#timers.delete(key);
				this.#ended.add(key);
				this.#clearSoon();
			}, ms)
		);
	}

	/** Clears the ended highlights now, or with the others at the end of the current batch. */
	#clearSoon(): void {
		if (this.#clearing !== undefined) return;
		const wait = this.#lastClear + CLEAR_BATCH_MS - this.#now();
		if (wait <= 0) {
			this.#clearEnded();
			return;
		}
		this.#clearing = setTimeout(() => {
			this.#clearing = undefined;
			this.#clearEnded();
		}, wait);
	}

	#now(): number {
		return this.#options.now?.() ?? Date.now();
	}

	/** Clears every ended highlight in one change: classes, and the inserted edges' flag. */
	#clearEnded(): void {
		const hooks = this.#hooks;
		if (!hooks || this.#ended.size === 0) return;
		const nodeIds = new Set<string>();
		const edgeIds = new Set<string>();
		for (const key of this.#ended) {
			const id = key.slice(key.indexOf(':') + 1);
			(key.startsWith('node:') ? nodeIds : edgeIds).add(id);
		}
		this.#ended.clear();
		this.#lastClear = this.#now();
		const upsertNodes = nodeIds.size
			? hooks
					.nodes()
					.filter((node) => node.class && nodeIds.has(node.id))
					.map((node) => ({ ...node, class: '' }))
			: [];
		const upsertEdges = edgeIds.size
			? hooks
					.edges()
					.filter((edge) => edgeIds.has(edge.id))
					.map((edge) => {
						const data = { ...(edge.data ?? {}) };
						delete data._liveInserted;
						return { ...edge, data, animated: false, class: '' };
					})
			: [];
		if (upsertNodes.length === 0 && upsertEdges.length === 0) return;
		this.#write(
			hooks,
			{
				...(upsertNodes.length ? { upsertNodes } : {}),
				...(upsertEdges.length ? { upsertEdges } : {})
			},
			{ displayOnly: true }
		);
	}
}
