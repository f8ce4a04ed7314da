/**
 * Decision trees of the open project: the generation dialog's transform, deriving a tree (an
 * engine query over the current document), storing, listing, opening and deleting trees on
 * the local server. Server failures never block the user: a tree that could not be stored
 * keeps its local id and stays listed for the session.
 */
import { untrack } from 'svelte';
import type { Engine } from '$engine';
import type { DiagramNode } from '$interfaces/diagram';
import {
	treePaths,
	type DecisionTree,
	type StoredTree,
	type Trace,
	type TreeSummary
} from '$interfaces/decision-trees';
import type { LayeredLayoutResult } from '$interfaces/layout';
import { apiRequest } from '$interfaces/local-server';
import {
	layoutRequest,
	treeFile,
	treeFileName,
	type TreeDialogRequest
} from '../../analysis/tree-view';
import type { Notifier } from '../context';
import { downloadFile } from '../files/download';

/** What the trees need of the page. */
export interface TreesPage {
	readonly nodes: readonly DiagramNode[];
	readonly currentProjectId: string | null;
	engine(): Engine;
}

export interface TreesOptions {
	/** Prefix of the local server's paths. */
	apiBase(): string;
	newId(): string;
	now(): Date;
	notify: Notifier;
}

export const DEFAULT_TRACE_DEPTH = 10;

/** The summary the list shows for a tree. */
export function treeSummary(tree: DecisionTree): TreeSummary {
	return {
		id: tree.id,
		projectId: tree.projectId,
		name: tree.name,
		description: tree.description ?? null,
		generatedFromNodeId: tree.generatedFrom.nodeId,
		generatedFromNodeLabel: tree.generatedFrom.nodeLabel,
		nodeCount: tree.nodes.length,
		edgeCount: tree.edges.length,
		createdAt: tree.createdAt,
		updatedAt: tree.updatedAt
	};
}

/** A stored tree as the editor holds it; missing parts read as empty. */
export function treeFromStored(stored: StoredTree, projectId: string): DecisionTree {
	const data = stored.treeData ?? {};
	const from = stored.generatedFrom ?? {};
	const tree: DecisionTree = {
		id: stored.id,
		projectId: stored.projectId ?? projectId,
		name: stored.name ?? '',
		nodes: Array.isArray(data.nodes) ? data.nodes : [],
		edges: Array.isArray(data.edges) ? data.edges : [],
		rootNodeId: typeof data.rootNodeId === 'string' ? data.rootNodeId : '',
		generatedFrom: {
			nodeId: from.nodeId ?? '',
			nodeLabel: from.nodeLabel ?? '',
			nodeType: from.nodeType ?? 'transform',
			traceDepth: typeof from.traceDepth === 'number' ? from.traceDepth : 0,
			...(from.startPointNodeId ? { startPointNodeId: from.startPointNodeId } : {})
		},
		createdAt: stored.createdAt ?? '',
		updatedAt: stored.updatedAt ?? ''
	};
	if (typeof stored.description === 'string' && stored.description !== '') {
		tree.description = stored.description;
	}
	return tree;
}

export class DecisionTrees {
	readonly #page: TreesPage;
	readonly #options: TreesOptions;
	/** The project's trees, as the sidebar lists them. */
	list = $state.raw<TreeSummary[]>([]);
	/** The tree the viewer shows. */
	shown = $state.raw<DecisionTree | null>(null);
	/** The transform the generation dialog is open for. */
	dialogFor = $state<string | null>(null);
	generating = $state(false);

	/** The shown tree laid out by the engine's layered layout. */
	readonly layout: LayeredLayoutResult | null = $derived.by(() => {
		const tree = this.shown;
		if (!tree) return null;
		try {
			// Depends on the tree only, not on the diagram the engine holds.
			return untrack(() => this.#page.engine().layeredLayout(layoutRequest(tree)));
		} catch (error) {
			console.error('[Pelorant] Tree layout failed:', error);
			return null;
		}
	});

	constructor(page: TreesPage, options: TreesOptions) {
		this.#page = page;
		this.#options = options;
	}

	/** The transform the dialog is open for, while it still exists. */
	get dialogTransform(): DiagramNode | null {
		const id = this.dialogFor;
		if (id === null) return null;
		return this.#page.nodes.find((node) => node.id === id && node.type === 'transform') ?? null;
	}

	/** "generatetree": the dialog opens for a transform; anything else is ignored. */
	ask(nodeId: string): void {
		const node = this.#page.nodes.find((n) => n.id === nodeId);
		if (node?.type === 'transform') this.dialogFor = nodeId;
	}

	closeDialog(): void {
		this.dialogFor = null;
	}

	/** What feeds the dialog's transform within `depth` hops (null when it cannot be traced). */
	trace(depth: number): Trace | null {
		const id = this.dialogFor;
		if (id === null) return null;
		try {
			return this.#page.engine().upstreamTrace(id, depth);
		} catch (error) {
			console.error('[Pelorant] Trace failed:', error);
			return null;
		}
	}

	/** The dialog's "Generate": derive, store, list and show the tree. */
	async generate(request: TreeDialogRequest): Promise<void> {
		const transform = this.dialogTransform;
		this.dialogFor = null;
		if (!transform) return;
		this.generating = true;
		try {
			const derived = this.#page
				.engine()
				.decisionTree(transform.id, request.depth, request.startPointNodeId);
			const now = this.#options.now().toISOString();
			const label = typeof transform.data.label === 'string' ? transform.data.label : '';
			const projectId = this.#page.currentProjectId;
			const tree: DecisionTree = {
				id: `dt-${this.#options.newId()}`,
				projectId: projectId ?? '',
				name: request.name,
				nodes: derived.nodes,
				edges: derived.edges,
				rootNodeId: derived.rootNodeId,
				generatedFrom: {
					nodeId: transform.id,
					nodeLabel: label || 'Untitled',
					nodeType: transform.type || 'transform',
					traceDepth: derived.traceDepth,
					...(request.startPointNodeId ? { startPointNodeId: request.startPointNodeId } : {})
				},
				createdAt: now,
				updatedAt: now
			};
			if (request.description.trim() !== '') tree.description = request.description;
			if (projectId !== null) await this.#store(projectId, tree);
			this.list = [treeSummary(tree), ...this.list.filter((t) => t.id !== tree.id)];
			this.shown = tree;
			this.#options.notify.success(`Generated "${tree.name}" with ${tree.nodes.length} nodes`);
		} catch (error) {
			console.error('[Pelorant] Failed to generate decision tree:', error);
			this.#options.notify.error('Failed to generate decision tree');
		} finally {
			this.generating = false;
		}
	}

	/** POSTs the tree; a 2xx answer gives it the server's id. */
	async #store(projectId: string, tree: DecisionTree): Promise<void> {
		try {
			const response = await this.#request(treePaths.list(projectId), {
				method: 'POST',
				body: {
					name: tree.name,
					...(tree.description !== undefined ? { description: tree.description } : {}),
					treeData: { nodes: tree.nodes, edges: tree.edges, rootNodeId: tree.rootNodeId },
					generatedFrom: tree.generatedFrom
				}
			});
			if (!response.ok) return;
			const answer = (await response.json()) as { id?: unknown };
			if (typeof answer?.id === 'string' && answer.id !== '') tree.id = answer.id;
		} catch (error) {
			console.error('[Pelorant] Failed to save decision tree to cloud:', error);
		}
	}

	/** A row of the list: the shown tree closes; another is read from the server and shown. */
	async openTree(id: string): Promise<void> {
		if (this.shown?.id === id) {
			this.shown = null;
			return;
		}
		const projectId = this.#page.currentProjectId;
		if (projectId !== null) {
			try {
				const response = await this.#request(treePaths.one(projectId, id));
				if (response.ok) {
					this.shown = treeFromStored((await response.json()) as StoredTree, projectId);
					return;
				}
			} catch (error) {
				console.error('[Pelorant] Failed to load decision tree:', error);
			}
		}
		if (this.list.some((tree) => tree.id === id)) {
			this.#options.notify.error('Could not load full tree data');
		}
	}

	/** Deletes without asking; a server failure still takes the tree off the list. */
	async deleteTree(id: string): Promise<void> {
		const projectId = this.#page.currentProjectId;
		if (projectId !== null) {
			try {
				const response = await this.#request(treePaths.one(projectId, id), { method: 'DELETE' });
				if (!response.ok) {
					console.error('[Pelorant] Failed to delete decision tree:', response.status);
				}
			} catch (error) {
				console.error('[Pelorant] Failed to delete decision tree:', error);
			}
		}
		this.list = this.list.filter((tree) => tree.id !== id);
		if (this.shown?.id === id) this.shown = null;
		this.#options.notify.success('Decision tree deleted');
	}

	/** A project was loaded from the server: its trees become the list. */
	async load(projectId: string): Promise<void> {
		try {
			const response = await this.#request(treePaths.list(projectId));
			if (!response.ok) {
				console.error('[Pelorant] Failed to load decision trees:', response.status);
				return;
			}
			const answer = (await response.json()) as unknown;
			// Another project may have been opened meanwhile.
			if (Array.isArray(answer) && this.#page.currentProjectId === projectId) {
				this.list = answer as TreeSummary[];
			}
		} catch (error) {
			console.error('[Pelorant] Failed to load decision trees:', error);
		}
	}

	closeTree(): void {
		this.shown = null;
	}

	/** Downloads the shown tree as a JSON file. */
	exportShown(): void {
		const tree = this.shown;
		if (!tree) return;
		const now = this.#options.now();
		downloadFile(treeFileName(tree.name, now), treeFile(tree, now));
	}

	/** Another diagram is shown: nothing of the last one stays open. */
	reset(): void {
		this.dialogFor = null;
		this.shown = null;
		this.list = [];
	}

	#request(path: string, init: { method?: 'POST' | 'DELETE'; body?: unknown } = {}) {
		return apiRequest(path, { ...init, base: this.#options.apiBase() });
	}
}
