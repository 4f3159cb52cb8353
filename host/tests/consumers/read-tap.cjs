// Reads TAP on standard input with the tap-parser package and prints what it
// understood, as JSON: the counts, the plan, and each test's verdict and YAML.
'use strict';
const { Parser } = require('tap-parser');

const tests = [];
const parser = new Parser((summary) => {
  process.stdout.write(JSON.stringify({
    ok: summary.ok, count: summary.count, pass: summary.pass, fail: summary.fail, skip: summary.skip,
    plan: { start: summary.plan.start, end: summary.plan.end }, bailout: summary.bailout,
    tests,
  }) + '\n');
});
parser.on('assert', (a) => tests.push({ id: a.id, ok: a.ok, name: a.name, skip: a.skip || false, diag: a.diag || null }));
parser.on('extra', (text) => process.stderr.write('not TAP: ' + text));
process.stdin.pipe(parser);
