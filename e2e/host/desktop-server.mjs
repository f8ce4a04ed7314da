#!/usr/bin/env node
// A stand-in for the local server in the host's end-to-end test: it listens where the real
// one does, answers the first-run status, and records what the host gave it (its
// environment, whether its standard input was closed at once) in $PELORANT_TEST_RECORD.
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';

const record = {
	pid: process.pid,
	version: process.env.PELORANT_APP_VERSION ?? null,
	stdinClosedAt: null,
	requests: []
};
const save = () => {
	if (process.env.PELORANT_TEST_RECORD) {
		writeFileSync(process.env.PELORANT_TEST_RECORD, JSON.stringify(record));
	}
};

const started = Date.now();
process.stdin.on('end', () => {
	record.stdinClosedAt = Date.now() - started;
	save();
});
process.stdin.resume();

// Plenty of output: the host must drain it, or this process would stall on a full pipe.
process.stdout.write('x'.repeat(1 << 20) + '\n');
process.stderr.write('y'.repeat(1 << 20) + '\n');

createServer((request, response) => {
	record.requests.push(`${request.method} ${request.url}`);
	save();
	response.setHeader('access-control-allow-origin', 'pelorant://localhost');
	if (request.url === '/api/app/status') {
		response.setHeader('content-type', 'application/json');
		response.end(JSON.stringify({ firstLaunch: false }));
		return;
	}
	response.statusCode = 404;
	response.end();
}).listen(3456, '127.0.0.1', () => {
	record.listening = true;
	save();
});
