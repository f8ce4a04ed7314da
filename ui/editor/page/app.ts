/**
 * The editor page as the app runs it: the app's engine, project client, IndexedDB snapshot,
 * router, toasts and host bridge; and the services the app's components get through their
 * context.
 */
import { goto, replaceState } from '$app/navigation';
import { resolve } from '$app/paths';
import { toast } from 'svelte-sonner';
import { engine } from '$engine/load';
import { invokeHost } from '$interfaces/host-bridge';
import { completeSetup } from '$interfaces/local-server';
import { apiBase, cloudBase, cloudHost, isDesktop, LOCAL_BASE } from '$interfaces/runtime';
import { createProject, getProject, listProjects, updateProject } from '../../projects/projects';
import { synchroniser } from '../../sync';
import type { AppServices } from '../context';
import { LivePreview } from '../live/live-preview';
import { EditorPage } from './editor-page.svelte';
import { idbSnapshotStore } from './idb-snapshots';
import { correctedLayout } from './layout-health';

async function signOut(desktop: boolean): Promise<void> {
	if (desktop) {
		const session = await import('$frame/session/desktop-auth');
		await session.logout();
		window.location.reload();
		return;
	}
	const { authClient } = await import('$frame/auth-client');
	try {
		await authClient.signOut();
	} finally {
		await goto(resolve('/'));
	}
}

/** The services the app's components get through their context. */
export function createAppServices(): AppServices {
	return {
		notify: {
			error: (message) => toast.error(message),
			success: (message) => toast.success(message),
			info: (message) => toast.info(message),
			warning: (message) => toast.warning(message)
		},
		desktop: isDesktop(),
		storage: typeof localStorage === 'undefined' ? undefined : localStorage,
		sync: {
			status: synchroniser.status,
			syncAll: synchroniser.syncAll,
			retry: (projectId) => {
				synchroniser.resetStatus();
				return synchroniser.syncAfterSave(projectId);
			}
		},
		setup: {
			cloudHost: cloudHost(),
			login: async (email, password) => {
				const session = await import('$frame/session/desktop-auth');
				return session.loginWithEmail(email, password);
			},
			configureClaudeCode: () => invokeHost('configure_claude_code', {}),
			completeSetup: () => completeSetup({ signal: AbortSignal.timeout(10_000) })
		}
	};
}

/** The desktop session, once its module is loaded (desktop only). */
let desktopSession: { getDesktopToken(): string | null } | null = null;

export function createEditorPage(services: AppServices): EditorPage {
	const { desktop, notify, storage } = services;
	if (desktop) {
		void import('$frame/session/desktop-auth').then(
			(session) => (desktopSession = session),
			(error: unknown) => console.error('[Pelorant] Desktop session unavailable:', error)
		);
	}
	return new EditorPage({
		engine,
		projects: { listProjects, getProject, createProject, updateProject },
		snapshots: idbSnapshotStore,
		desktop,
		localBase: LOCAL_BASE,
		// Outside changes (Claude Code through the MCP integration) appear live, inside the host.
		live: desktop
			? new LivePreview({
					base: LOCAL_BASE,
					token: () => desktopSession?.getDesktopToken(),
					open: (url) => new EventSource(url),
					normaliseEdges: (edges) => engine().normaliseEdges(edges)
				})
			: undefined,
		apiBase: apiBase(),
		cloudBase: cloudBase(),
		// eslint-disable-next-line svelte/no-navigation-without-resolve -- the page's own address
		replaceAddress: (url) => replaceState(url, {}),
		goto: (path, options) => void goto(resolve(path), options),
		notify,
		storage,
		openUrl: (url) => invokeHost('open_url', { url }),
		pushProject: synchroniser.syncAfterSave,
		signOut: () => signOut(desktop),
		events: typeof document === 'undefined' ? undefined : document,
		checkLayout: (nodes, edges) =>
			correctedLayout(nodes, edges, (notice) => notify.info(notice), engine)
	});
}
