// The canvas on its own, with an in-memory host: ?n=<size> draws a generated diagram of that
// many nodes, ?showcase one node of every kind and an edge of every style. ?all=1 renders every
// element, not only the visible ones. The page sets window.harness once the canvas is drawn.
import { mount } from 'svelte';
import { startEngine } from '$engine';
import type { DiagramDocument } from '$interfaces/diagram';
import { generateDiagram } from '../diagram.mjs';
import { showcase } from './showcase';
import { MemoryHost } from './memory-host.svelte';
import Harness from './Harness.svelte';

declare global {
	interface Window {
		harness?: { host: MemoryHost; ready: boolean };
		harnessViewport?: (x: number, y: number, zoom: number) => Promise<boolean>;
	}
}

const query = new URLSearchParams(location.search);
await startEngine();
const size = Number(query.get('n') ?? 0);
const document: DiagramDocument = query.has('showcase')
	? showcase()
	: (generateDiagram(size) as DiagramDocument);
// Stored diagrams carry no measured sizes: the canvas measures what it draws.
for (const node of document.nodes) delete node.measured;
const host = new MemoryHost(document);
if (query.get('mode') === 'strict') {
	host.editorMode = 'strict';
	// Findings as the page would hand them over, for looking at the rings.
	if (query.has('showcase')) host.nodeSeverities = { age: 'error', form: 'warning', score: 'info' };
}
mount(Harness, {
	target: window.document.body,
	props: { host, onlyRenderVisibleElements: query.get('all') !== '1' }
});
window.harness = { host, ready: true };
