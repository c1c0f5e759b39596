#!/usr/bin/env node
// surfmend for Node: the tool built as a WASI module (lib/wasi-run.js).
// Messages, exit status and output bytes are the native tool's.

import process from 'node:process';

// Node's warnings are not the tool's: its standard error is its own.
process.removeAllListeners('warning');
const { runSurfmend } = await import('../lib/wasi-run.js');
process.exitCode = await runSurfmend(process.argv.slice(2));
