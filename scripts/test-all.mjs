// Runs every suite, shows each one's own output, and ends with the one summary line
// "N passed, N failed" over all of them. Exits non-zero when anything failed.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const reports = `${root}build/reports`;
mkdirSync(reports, { recursive: true });

function run(command, args, options = {}) {
	const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
	return result.status ?? 1;
}

function readJson(path) {
	try {
		return JSON.parse(readFileSync(path, 'utf8'));
	} catch {
		return undefined;
	}
}

/** A suite whose result is its exit status: one check. */
function check(command, args) {
	const ok = run(command, args) === 0;
	return { passed: ok ? 1 : 0, failed: ok ? 0 : 1 };
}

const suites = [
	{
		name: 'engine, native (GoogleTest via CTest)',
		run() {
			const junit = `${reports}/ctest.xml`;
			rmSync(junit, { force: true });
			const status = run('ctest', [
				'--test-dir',
				'build/native',
				'--output-on-failure',
				'-j',
				'2',
				'--output-junit',
				junit
			]);
			if (!existsSync(junit)) return { passed: 0, failed: 1 };
			const xml = readFileSync(junit, 'utf8');
			const total = (xml.match(/<testcase /g) ?? []).length;
			const failed = (xml.match(/status="fail"/g) ?? []).length;
			return { passed: total - failed, failed: failed || (status === 0 ? 0 : 1) };
		}
	},
	{
		name: 'UI units and engine through WebAssembly (Vitest)',
		run() {
			const out = `${reports}/vitest.json`;
			rmSync(out, { force: true });
			const status = run(
				'npx',
				['vitest', 'run', '--reporter=default', '--reporter=json', `--outputFile.json=${out}`],
				{ cwd: `${root}ui` }
			);
			const report = readJson(out);
			if (!report) return { passed: 0, failed: 1 };
			const failed = report.numFailedTests + (status !== 0 && !report.numFailedTests ? 1 : 0);
			return { passed: report.numPassedTests, failed };
		}
	},
	{
		name: 'UI types (svelte-check)',
		run: () => check('npm', ['run', '--silent', 'ui:check'])
	},
	{
		name: 'lint and format (ESLint, Prettier)',
		run: () => check('npm', ['run', '--silent', 'lint'])
	},
	{
		name: 'desktop host in its window (WebKitGTK under Xvfb)',
		run() {
			const tap = `${reports}/host.tap`;
			rmSync(tap, { force: true });
			// The host frees and uses port 3456: one end-to-end run at a time on this machine.
			const status = run('flock', [
				'/tmp/pelorant-e2e.lock',
				'xvfb-run',
				'-a',
				'-s',
				'-screen 0 1600x1000x24',
				'node',
				'--test',
				'--test-reporter=spec',
				'--test-reporter-destination=stdout',
				'--test-reporter=tap',
				`--test-reporter-destination=${tap}`,
				'e2e/host/host.test.mjs'
			]);
			const text = existsSync(tap) ? readFileSync(tap, 'utf8') : '';
			const count = (key) => Number(text.match(new RegExp(`^# ${key} (\\d+)$`, 'm'))?.[1] ?? 0);
			const failed = count('fail') + count('cancelled');
			return { passed: count('pass'), failed: failed || (status === 0 && text ? 0 : 1) };
		}
	},
	{
		name: 'end to end (Playwright, Chromium)',
		run() {
			const out = `${reports}/playwright.json`;
			rmSync(out, { force: true });
			// End-to-end runs use fixed ports (the UI's 4173, the local server's 3456): one at a
			// time on this machine, whoever starts them.
			const status = run(
				'flock',
				[
					'/tmp/pelorant-e2e.lock',
					'npx',
					'playwright',
					'test',
					'-c',
					'e2e/playwright.config.ts',
					'--reporter=list,json'
				],
				{ env: { ...process.env, PLAYWRIGHT_JSON_OUTPUT_NAME: out } }
			);
			const report = readJson(out);
			if (!report) return { passed: 0, failed: 1 };
			const { expected = 0, unexpected = 0, flaky = 0 } = report.stats ?? {};
			const failed = unexpected + flaky + (status !== 0 && !unexpected ? 1 : 0);
			return { passed: expected, failed };
		}
	}
];

const results = [];
for (const suite of suites) {
	console.log(`\n=== ${suite.name} ===`);
	results.push({ name: suite.name, ...suite.run() });
}

console.log('\n=== summary ===');
for (const r of results) console.log(`${r.name}: ${r.passed} passed, ${r.failed} failed`);
const passed = results.reduce((n, r) => n + r.passed, 0);
const failed = results.reduce((n, r) => n + r.failed, 0);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
