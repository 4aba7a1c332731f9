// The official MCP TypeScript SDK client against "pindor --mcp", serving a database that the
// real indexer filled from a small fixture tree. A stub xdg-open first on PATH records what
// open_file and show_in_folder start.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { InitializeResultSchema } from "@modelcontextprotocol/sdk/types.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const golden = JSON.parse(fs.readFileSync(path.join(here, "..", "tools_list.golden.json"), "utf8"));

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "pindor-mcp-sdk-")));
const root = path.join(tmp, "files");
const record = path.join(tmp, "opener-record.txt");
const dbPath = path.join(tmp, "data", "com.moravent.pindor", "pindor.sqlite");
const copyBytes = Buffer.alloc(40000, "dup");

// name, contents, modification time (Unix seconds)
const fixture = [
  ["Projects/Drainage/Drainage Estimate.pdf", Buffer.alloc(1536, "p"), 1700000000],
  ["Projects/Drainage/site-notes.txt", Buffer.alloc(100, "n"), 1700003600],
  ["Projects/Roads/budget.xlsx", Buffer.alloc(2048, "x"), 1690000000],
  ["Photos/copy-one.jpg", copyBytes, 1600000000],
  ["Photos/Backup/copy-two.jpg", copyBytes, 1600000100],
  ["README", Buffer.alloc(10, "r"), 1500000000],
];
const file = (name) => path.join(root, name);

let client;
let stderr = "";
const protocolErrors = [];

function openerStarts() {
  return fs.existsSync(record) ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean) : [];
}

async function waitForStarts(count) {
  for (let i = 0; i < 500 && openerStarts().length < count; i++) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return openerStarts();
}

async function call(name, args) {
  return client.callTool({ name, arguments: args });
}

// A successful result: its structured content, after checking that the text content is the
// same value written with two-space indentation.
function value(result) {
  assert.equal(result.isError, undefined, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  assert.equal(result.content[0].text, JSON.stringify(result.structuredContent, null, 2));
  return result.structuredContent;
}

function errorText(result) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

before(async () => {
  for (const [name, contents, mtime] of fixture) {
    fs.mkdirSync(path.dirname(file(name)), { recursive: true });
    fs.writeFileSync(file(name), contents);
    fs.utimesSync(file(name), mtime, mtime);
  }
  fs.mkdirSync(path.join(tmp, "bin"));
  fs.writeFileSync(
    path.join(tmp, "bin", "xdg-open"),
    '#!/bin/sh\nprintf "%s\\n" "$*" >> "$STUB_RECORD"\necho "opener noise"\n',
    { mode: 0o755 },
  );
  execFileSync(process.env.PINDOR_INDEX_FOLDERS, [dbPath, root], { stdio: "inherit" });

  const transport = new StdioClientTransport({
    command: process.env.PINDOR_EXE,
    args: ["--mcp"],
    env: {
      HOME: path.join(tmp, "home"),
      XDG_DATA_HOME: path.join(tmp, "data"),
      PATH: `${path.join(tmp, "bin")}:/usr/bin:/bin`,
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      TZ: "UTC0",
      STUB_RECORD: record,
    },
    stderr: "pipe",
  });
  transport.stderr.on("data", (chunk) => (stderr += chunk));
  client = new Client({ name: "pindor-tests", version: "1.0.0" });
  client.onerror = (error) => protocolErrors.push(String(error));
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

describe("pindor --mcp through the MCP SDK", () => {
  test("initialize names the server, its instructions and echoes the version", async () => {
    assert.deepEqual(client.getServerVersion(), { name: "pindor", title: "Pindor", version: "0.2.0" });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.match(client.getInstructions(), /^Pindor is an index of the files/);
    for (const version of ["2024-11-05", "2025-06-18"]) {
      const result = await client.request(
        {
          method: "initialize",
          params: { protocolVersion: version, capabilities: {}, clientInfo: { name: "t", version: "1" } },
        },
        InitializeResultSchema,
      );
      assert.equal(result.protocolVersion, version);
    }
  });

  test("ping", async () => {
    assert.deepEqual(await client.ping(), {});
  });

  test("listTools is the catalogue, whole", async () => {
    assert.deepEqual(await client.listTools(), golden);
  });

  test("search_files", async () => {
    assert.deepEqual(value(await call("search_files", { query: "drainage estimate" })), {
      count: 1,
      files: [
        {
          folder: file("Projects/Drainage"),
          modified: "2023-11-14T22:13",
          name: "Drainage Estimate.pdf",
          path: file("Projects/Drainage/Drainage Estimate.pdf"),
          size: "1.5 KB",
          type: "pdf",
        },
      ],
    });
    const byType = value(await call("search_files", { extensions: [".XLSX"], limit: "many" }));
    assert.deepEqual(byType.files.map((f) => f.name), ["budget.xlsx"]);
    const inFolder = value(await call("search_files", { folder: file("Photos"), limit: 1 }));
    assert.deepEqual(inFolder, { count: 1, files: [inFolder.files[0]] });
    assert.equal(inFolder.files[0].name, "copy-two.jpg");
    const readme = value(await call("search_files", { query: "readme" }));
    assert.equal(readme.files[0].type, "");
    assert.equal(
      errorText(await call("search_files", { query: "   ", folder: "", extensions: "pdf" })),
      "Give a query, extensions, a folder or a changed window.",
    );
  });

  test("search_folders", async () => {
    assert.deepEqual(value(await call("search_folders", { query: "drainage" })), {
      count: 1,
      folders: [
        {
          file_count: 2,
          last_changed: "2023-11-14T23:13",
          name: "Drainage",
          path: file("Projects/Drainage"),
          size: "1.6 KB",
        },
      ],
    });
    const cut = value(await call("search_folders", { query: "o", limit: 1 }));
    assert.equal(cut.count, cut.folders.length);
    assert.ok(cut.count <= 1);
    assert.equal(errorText(await call("search_folders", { folder: root })), "A query is needed.");
  });

  test("recent_files", async () => {
    const recent = value(await call("recent_files", { limit: 2 }));
    assert.deepEqual(recent.files.map((f) => f.name), ["site-notes.txt", "Drainage Estimate.pdf"]);
    assert.equal(recent.count, 2);
    const photos = value(await call("recent_files", { folder: file("Photos") }));
    assert.deepEqual(photos.files.map((f) => f.name), ["copy-two.jpg", "copy-one.jpg"]);
  });

  test("index_overview", async () => {
    const overview = value(await call("index_overview", { ignored: true }));
    assert.match(overview.last_indexed, /^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
    assert.deepEqual(overview, {
      file_count: 6,
      last_indexed: overview.last_indexed,
      total_size: "81.7 KB",
      watched_folders: [root],
    });
  });

  test("find_duplicates", async () => {
    assert.deepEqual(value(await call("find_duplicates", { limit: 1000 })), {
      groups: [
        {
          copies: [file("Photos/Backup/copy-two.jpg"), file("Photos/copy-one.jpg")],
          size: "39.1 KB",
          wasted: "39.1 KB",
        },
      ],
    });
  });

  test("open_file and show_in_folder start the opener for indexed paths only", async () => {
    const pdf = file("Projects/Drainage/Drainage Estimate.pdf");
    assert.deepEqual(value(await call("open_file", { path: ` ${pdf} ` })), { opened: pdf });
    assert.deepEqual(value(await call("show_in_folder", { path: pdf })), { shown: pdf });
    assert.equal(errorText(await call("open_file", { path: 5 })), "A path is needed.");
    assert.equal(
      errorText(await call("show_in_folder", { path: file("Projects") })),
      "That file isn't in Pindor's index. Use a path from search_files.",
    );
    const starts = await waitForStarts(2);
    assert.deepEqual(starts.sort(), [pdf, file("Projects/Drainage")].sort());

    // Gone since it was indexed: opening tests for it, showing does not.
    const readme = file("README");
    fs.rmSync(readme);
    assert.equal(
      errorText(await call("open_file", { path: readme })),
      "This file was moved or deleted since it was indexed.",
    );
    assert.deepEqual(value(await call("show_in_folder", { path: readme })), { shown: readme });
    assert.equal((await waitForStarts(3)).length, 3);
  });

  test("an unknown tool is a tool error", async () => {
    assert.equal(errorText(await call("Open_file", {})), "Unknown tool Open_file.");
  });

  test("nothing but protocol reached the client, nothing on stderr", async () => {
    assert.deepEqual(protocolErrors, []);
    assert.equal(stderr, "");
  });
});
