// Injected into the app's own pages before their scripts run: the host bridge
// (window.__PELORANT_HOST__) and the link interceptor that sends target="_blank" links for
// the web to the system browser.
(() => {
	'use strict';
	const handlers = window.webkit && window.webkit.messageHandlers;
	const channel = handlers && handlers.pelorant;
	if (!channel || window.__PELORANT_HOST__) return;

	const errorText = (error) =>
		typeof error === 'string' ? error : error && error.message ? error.message : String(error);

	// Answers a JSON value; rejects with the host's error text.
	const invoke = (name, args) => {
		let message;
		try {
			message = JSON.stringify({ name, args: args === undefined ? {} : args });
		} catch (error) {
			return Promise.reject(`${name}: the arguments cannot be sent (${errorText(error)})`);
		}
		return channel.postMessage(message).then(
			(text) => JSON.parse(text),
			(error) => Promise.reject(errorText(error))
		);
	};

	const listeners = new Map();
	const listen = async (event, handler) => {
		if (typeof handler !== 'function') throw 'listen: the handler must be a function';
		const id = await invoke('event:listen', { event });
		listeners.set(id, handler);
		return async () => {
			if (listeners.delete(id)) await invoke('event:unlisten', { event, id });
		};
	};

	const deliver = (event, ids, payload) => {
		for (const id of ids) {
			const handler = listeners.get(id);
			if (!handler) continue;
			try {
				handler({ event, id, payload });
			} catch (error) {
				console.error('[Pelorant] host event handler failed:', error);
			}
		}
	};

	const fixed = (value) => ({ value, enumerable: false, writable: false, configurable: false });
	Object.defineProperty(window, '__PELORANT_HOST_DELIVER__', fixed(deliver));
	Object.defineProperty(
		window,
		'__PELORANT_HOST__',
		fixed(Object.freeze({ invoke, listen }))
	);

	// Links with target="_blank" to the web, mail or phone open with the system's handler;
	// every other click goes on as usual.
	const openable = /^(https?:\/\/|mailto:|tel:)/;
	const onClick = (event) => {
		const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
		const anchor = start && start.closest('a');
		if (!anchor || typeof anchor.href !== 'string') return;
		const address = anchor.href;
		if (!address || !openable.test(address) || anchor.target !== '_blank') return;
		event.preventDefault();
		invoke('opener:open_url', { url: address }).catch((error) => {
			console.error('[Pelorant] could not open', address, error);
		});
	};
	const attach = () => document.body && document.body.addEventListener('click', onClick);
	if (document.readyState === 'interactive' || document.readyState === 'complete') {
		attach();
	} else {
		document.addEventListener('readystatechange', function ready() {
			if (document.readyState !== 'interactive' && document.readyState !== 'complete') return;
			document.removeEventListener('readystatechange', ready);
			attach();
		});
	}
})();
