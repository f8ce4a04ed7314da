// Graphviz `dot` as a process: the source on its standard input, its JSON answer read
// back, within a time limit (the process is ended when it runs over).
import { spawn } from 'node:child_process';

/**
 * Resolves to `{ms, json}`, or `{ms, timedOut: true}` when dot ran over `limitMs`; rejects
 * when dot fails or is missing.
 */
export function runDot(source, limitMs) {
	return new Promise((resolve, reject) => {
		const start = performance.now();
		const child = spawn('dot', ['-Tjson'], { stdio: ['pipe', 'pipe', 'pipe'] });
		const out = [];
		const err = [];
		let timedOut = false;
		const timer = setTimeout(() => {
			timedOut = true;
			child.kill('SIGKILL');
		}, limitMs);
		child.stdout.on('data', (chunk) => out.push(chunk));
		child.stderr.on('data', (chunk) => err.push(chunk));
		child.on('error', (error) => {
			clearTimeout(timer);
			reject(new Error(`could not run dot (Debian package graphviz): ${error.message}`));
		});
		child.on('close', (code) => {
			clearTimeout(timer);
			const ms = performance.now() - start;
			if (timedOut) resolve({ ms, timedOut: true });
			else if (code !== 0)
				reject(new Error(`dot failed (${code}): ${Buffer.concat(err).toString()}`));
			else resolve({ ms, json: JSON.parse(Buffer.concat(out).toString()) });
		});
		child.stdin.on('error', () => {}); // a killed dot closes its input early
		child.stdin.end(source);
	});
}
