// The editor's canvas as a test drives it with the pointer.
import type { Page } from '@playwright/test';

/** A node as the canvas draws it. */
export const node = (page: Page, id: string) => page.locator(`.svelte-flow__node[data-id="${id}"]`);

/** Draws a connection from one node's handle to another's with the pointer. */
export async function drawConnection(page: Page, from: string, to: string) {
	const start = node(page, from).locator('[data-handleid="source-right"]');
	const end = node(page, to).locator('[data-handleid="target-left"]');
	const a = await start.boundingBox();
	const b = await end.boundingBox();
	if (!a || !b) throw new Error('handle not found');
	await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
	await page.mouse.down();
	await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
	await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
	await page.mouse.up();
}
