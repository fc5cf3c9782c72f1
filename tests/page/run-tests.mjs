// Runs every *.test.mjs here with Node's own test runner, prints each test as it ends, and closes
// with one summary line: "Page tests: N passed, N failed".
import { run } from 'node:test';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';

const here = path.dirname(fileURLToPath(import.meta.url));
// A folder named on the command line runs its suites instead of these (windows: the page through
// the Windows window's channel).
const suites = process.argv[2] ? path.resolve(here, process.argv[2]) : here;
const files = readdirSync(suites)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => path.join(suites, name));

let passed = 0;
let failed = 0;
// As many files at once as the processors CTest set aside for the suite (TOLVANE_PAGE_JOBS), each
// with a browser of its own; by hand, one per processor. Two suites that each took every processor
// beside the end-to-end tests left the browsers short of time for their 5 s waits.
const jobs = Number.parseInt(process.env.TOLVANE_PAGE_JOBS ?? '', 10) || os.availableParallelism?.() || 2;
// The time limit only catches a file that hangs; on a shared machine under load a whole file of
// browser tests has taken over 90 s.
const stream = run({ files, concurrency: Math.max(1, Math.min(files.length, jobs)), timeout: 240_000 });
stream.on('test:pass', (data) => {
  if (data.details?.type === 'suite' || data.skip) return;
  passed += 1;
  process.stdout.write(`ok    ${data.name} (${Math.round(data.details?.duration_ms ?? 0)} ms)\n`);
});
stream.on('test:fail', (data) => {
  if (data.details?.type === 'suite') return;
  failed += 1;
  const cause = data.details?.error?.cause ?? data.details?.error;
  process.stdout.write(`FAIL  ${data.name}\n${cause?.stack ?? cause ?? ''}\n`);
});
stream.on('test:diagnostic', (data) => {
  if (data.nesting === 0) return;  // the runner's own totals; the summary line below says them
  process.stdout.write(`      ${data.message}\n`);
});
stream.resume();
stream.on('end', () => {
  const line = `Page tests: ${passed} passed, ${failed} failed`;
  // After the reporter's own output.
  setImmediate(() => {
    process.stdout.write(`\n${line}\n`);
    process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
  });
});
