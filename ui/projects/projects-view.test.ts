import { describe, expect, it, vi } from 'vitest';
import {
	deleteFailedToast,
	deleteRefusedToast,
	localDeleteMessage,
	permanentDeleteMessage
} from './messages';
import { ProjectsView, type ProjectsSource } from './projects-view.svelte';

const a = { id: 'a', name: 'Alpha', updated_at: '2026-01-01T00:00:00Z' };
const b = { id: 'b', name: 'Beta', updated_at: '2026-01-02T00:00:00Z' };

const json = (status: number, body: unknown) =>
	new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

function source(overrides: Partial<ProjectsSource> = {}): ProjectsSource {
	return {
		list: async () => json(200, [a, b]),
		remove: async () => new Response(null, { status: 204 }),
		...overrides
	};
}

describe('ProjectsView', () => {
	it('loads the list in server order and notes the time', async () => {
		const view = new ProjectsView(source());
		expect(view.loading).toBe(true);
		await view.load();
		expect(view.projects.map((p) => p.id)).toEqual(['a', 'b']);
		expect(view.loading).toBe(false);
		expect(view.lastLoaded).toMatch(/\d/);
	});

	it.each([
		{ name: 'a refused list', list: async () => json(500, { error: 'x' }) },
		{ name: 'an answer that is not a list', list: async () => json(200, { projects: [] }) },
		{ name: 'an unreadable answer', list: async () => new Response('<html>') },
		{ name: 'a transport failure', list: () => Promise.reject(new TypeError('fetch failed')) }
	])('keeps the list as it was after $name, and still notes the time', async ({ list }) => {
		const view = new ProjectsView(source({ list }));
		const before = [a];
		view.projects = before;
		await view.load();
		expect(view.projects).toBe(before);
		expect(view.loading).toBe(false);
		expect(view.lastLoaded).not.toBeNull();
	});

	it('lets the latest of overlapping loads decide', async () => {
		let answerFirst: (r: Response) => void = () => {};
		let calls = 0;
		const view = new ProjectsView(
			source({
				list: () =>
					++calls === 1
						? new Promise<Response>((resolve) => (answerFirst = resolve))
						: Promise.resolve(json(200, [b]))
			})
		);
		const first = view.load();
		await view.load();
		answerFirst(json(200, [a, b]));
		await first;
		expect(view.projects.map((p) => p.id)).toEqual(['b']);
	});

	it('removes a deleted project and reports refusals with status, status text and body', async () => {
		const refused = vi.fn();
		const failed = vi.fn();
		const remove = vi
			.fn<ProjectsSource['remove']>()
			.mockResolvedValueOnce(new Response(null, { status: 204 }))
			.mockResolvedValueOnce(
				new Response('no such project', { status: 404, statusText: 'Not Found' })
			)
			.mockRejectedValueOnce(new TypeError('Failed to fetch'));
		const view = new ProjectsView(source({ remove }), { refused, failed });
		await view.load();

		await view.delete('a', 'Alpha');
		expect(view.projects.map((p) => p.id)).toEqual(['b']);
		await view.delete('b', 'Beta');
		expect(view.projects.map((p) => p.id)).toEqual(['b']);
		expect(refused).toHaveBeenCalledWith('Beta', 404, 'Not Found', 'no such project');
		await view.delete('b', 'Beta');
		expect(failed).toHaveBeenCalledWith('Beta', expect.any(TypeError));
		expect(view.deletingId).toBeNull();
	});

	it('keeps the mark of a later delete that took over', async () => {
		let finishFirst: (r: Response) => void = () => {};
		const view = new ProjectsView(
			source({
				remove: (id) =>
					id === 'a'
						? new Promise<Response>((resolve) => (finishFirst = resolve))
						: new Promise<Response>(() => {})
			})
		);
		await view.load();
		const first = view.delete('a', 'Alpha');
		expect(view.deletingId).toBe('a');
		void view.delete('b', 'Beta');
		expect(view.deletingId).toBe('b');
		finishFirst(new Response(null, { status: 204 }));
		await first;
		expect(view.deletingId).toBe('b');
	});

	it('asks before deleting; a new question replaces the pending one', async () => {
		const remove = vi.fn(async () => new Response(null, { status: 204 }));
		const view = new ProjectsView(source({ remove }));
		await view.load();
		view.askDelete(a, 'first');
		view.askDelete(b, 'second');
		expect(view.confirmation).toMatchObject({
			title: 'Delete project',
			message: 'second',
			confirmLabel: 'Delete',
			confirmVariant: 'danger'
		});
		view.confirmation?.onConfirm();
		expect(view.confirmation).toBeNull();
		await vi.waitFor(() => expect(remove).toHaveBeenCalledWith('b'));
	});
});

describe('messages', () => {
	it.each([
		{
			text: localDeleteMessage('Shop', true),
			expected: 'Delete "Shop" from your local machine?'
		},
		{
			text: localDeleteMessage('Shop', false),
			expected:
				'Delete "Shop" from your local machine?\n\nIf this project exists on the web, it will be ' +
				're-downloaded on the next sync. To permanently delete, remove it from the web app first.'
		},
		{
			text: permanentDeleteMessage('The "best" shop'),
			expected: 'Delete "The "best" shop"? This cannot be undone.'
		},
		{
			text: deleteRefusedToast(
				'Shop',
				404,
				'Not Found',
				'{"error":"Project not found","code":"not-found"}'
			),
			expected: 'Failed to delete project "Shop": 404 Not Found\nProject not found'
		},
		{
			text: deleteRefusedToast('Shop', 502, 'Bad Gateway', '<html>proxy</html>'),
			expected: 'Failed to delete project "Shop": 502 Bad Gateway\n<html>proxy</html>'
		},
		{
			text: deleteRefusedToast('Shop', 500, 'Internal Server Error', '{"message":"x"}'),
			expected: 'Failed to delete project "Shop": 500 Internal Server Error\n{"message":"x"}'
		},
		{
			text: deleteFailedToast('Shop', new TypeError('Failed to fetch')),
			expected: 'An error occurred while deleting project "Shop": Failed to fetch'
		},
		{
			text: deleteFailedToast('Shop', 'odd'),
			expected: 'An error occurred while deleting project "Shop": Unknown error'
		}
	])('$expected', ({ text, expected }) => {
		expect(text).toBe(expected);
	});
});
