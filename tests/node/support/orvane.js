// Where the built program is, and small helpers shared by the test files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';

export const BINARY = process.env.ORVANE_BINARY ?? path.resolve(import.meta.dirname, '../../../build/orvane');

// A fresh directory that is removed when the test ends.
export function tempDir(t, prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Every input schema of a tools/list answer compiles as a draft 2020-12 schema.
export function assertSchemasCompile(tools) {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  addFormats(ajv);
  // The integer widths the tools announce, as schema generators commonly do.
  for (const name of ['uint32', 'int64']) ajv.addFormat(name, { type: 'number', validate: Number.isInteger });
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), `${tool.name} has an invalid input schema`);
  }
}

export const TOOL_COUNT = 53;
