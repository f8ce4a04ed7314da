// What benchmark pages may ask of the runner's Node process (the page's `host(name, arg)`):
// peers that run as processes rather than in the page.
import { runDot } from '../lib/dot-process.mjs';

export const host = {
	/** `{source, limitMs}` -> `{ms, json}` or `{ms, timedOut: true}` */
	dot: ({ source, limitMs }) => runDot(source, limitMs)
};
