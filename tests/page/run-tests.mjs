// Runs every *.test.mjs here with Node's own test runner, prints each test as it ends, and closes
// with one summary line: "Page tests: N passed, N failed".
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => path.join(here, name));

let passed = 0;
let failed = 0;
const stream = run({ files, concurrency: Math.max(1, Math.min(files.length, os.availableParallelism?.() ?? 2)), timeout: 90_000 });
stream.on('test:pass', (data) => {
  if (data.details?.type !== 'suite' && !data.skip) passed += 1;
});
stream.on('test:fail', (data) => {
  if (data.details?.type !== 'suite') failed += 1;
});
stream.compose(spec).pipe(process.stdout);
stream.on('end', () => {
  const line = `Page tests: ${passed} passed, ${failed} failed`;
  // After the reporter's own output.
  setImmediate(() => {
    process.stdout.write(`\n${line}\n`);
    process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
  });
});
