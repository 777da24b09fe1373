// The shell in serve mode: the embedded page boots in Chromium and reaches the
// backend through the token-guarded IPC server.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { callInPage, openApp } from "./lib/app.mjs";

let run;

before(async () => {
  if (!existsSync((await import("./lib/app.mjs")).EXE)) throw new Error("build the executable first (scripts/build)");
  run = await openApp();
  await run.page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
});

after(async () => {
  await run?.close();
});

test("the embedded page boots with the IPC entry point and drops the token from the address", async () => {
  const { page } = run;
  assert.equal(await page.title(), "Quillmere · Corvandelith Technologies Inc.");
  assert.equal(await page.evaluate(() => location.hash), "");
  assert.equal(await page.evaluate(() => typeof window.__QM_IPC__?.token), "string");
  assert.equal(await page.evaluate(() => window.__QM_IPC__.label), "main");
  // Scripts and the stylesheet came with their media types.
  const types = await page.evaluate(async () => {
    const script = document.querySelector("script[type=module]")?.getAttribute("src");
    const style = document.querySelector("link[rel=stylesheet]")?.getAttribute("href");
    const get = async (u) => (u ? (await fetch(u)).headers.get("content-type") : null);
    const icon = await fetch("/favicon.svg");
    return {
      script: await get(script),
      style: await get(style),
      missing: await get("/no/such/file.ico"),
      icon: [icon.headers.get("content-type"), await icon.text()],
    };
  });
  assert.match(types.script, /^text\/javascript/);
  assert.match(types.icon[0], /^image\/svg\+xml/);
  assert.match(types.icon[1], /^<svg [^>]*role="img"[^>]*aria-label="Quillmere"/);
  assert.match(types.style ?? "text/css", /^text\/css/);
  assert.match(types.missing, /^text\/html/);
  assert.deepEqual(run.errors, []);
});

test("JSON commands answer JSON, including null", async () => {
  const { page, app } = run;
  const version = await callInPage(page, "plugin:app|version");
  assert.deepEqual([version.status, version.json, version.cache], [200, "0.12.5", "no-store"]);
  const data = await callInPage(page, "plugin:path|resolve_directory", { directory: 14 });
  assert.equal(data.json, app.dataDir);
  const cache = await callInPage(page, "plugin:path|resolve_directory", { directory: 16 });
  assert.equal(cache.json, app.cacheDir);
  const chunk = await callInPage(page, "upload_chunk", { id: "e2e-upload", data: "AAE=" });
  assert.deepEqual([chunk.status, chunk.type, chunk.json], [200, "application/json", null]);
  const bad = await callInPage(page, "upload_chunk", { id: "e2e_upload", data: "" });
  assert.deepEqual([bad.status, bad.text], [400, "bad upload id"]);
  assert.match(bad.type, /^text\/plain; charset=utf-8/);
});

test("a byte command with x- headers and a byte answer", async () => {
  const { page, app } = run;
  const target = join(app.home, "out", "Café été.bin");
  const written = await callInPage(page, "write_file", [0, 1, 2, 250, 255], { "x-path": encodeURIComponent(target) });
  assert.equal(written.status, 200, written.text);
  assert.equal(written.json, target);
  assert.deepEqual([...readFileSync(target)], [0, 1, 2, 250, 255]);

  const read = await callInPage(page, "read_file", { path: target });
  assert.equal(read.type, "application/octet-stream");
  assert.deepEqual(read.bytes, [0, 1, 2, 250, 255]);

  // An upload sent in pieces is taken whole by the byte command that names it.
  await callInPage(page, "upload_chunk", { id: "two-piece", data: "AQI=" });
  await callInPage(page, "upload_chunk", { id: "two-piece", data: "Aw==" });
  const viaUpload = join(app.home, "out", "upload.bin");
  const taken = await callInPage(page, "write_file", {}, { "x-path": encodeURIComponent(viaUpload), "x-upload": "two-piece" });
  assert.equal(taken.status, 200, taken.text);
  assert.deepEqual([...readFileSync(viaUpload)], [1, 2, 3]);
  // A body of several megabytes arrives whole and unchanged.
  const big = join(app.home, "out", "big.bin");
  const sent = await page.evaluate(async (path) => {
    const ipc = window.__QM_IPC__;
    const bytes = new Uint8Array(5_000_001);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 255;
    const r = await fetch(`${ipc.base}/ipc/write_file`, {
      method: "POST",
      headers: { "qm-token": ipc.token, "content-type": "application/octet-stream", "x-path": encodeURIComponent(path) },
      body: bytes,
    });
    return r.status;
  }, big);
  assert.equal(sent, 200);
  const back = readFileSync(big);
  assert.equal(back.length, 5_000_001);
  assert.ok(back.every((b, i) => b === ((i * 7919) & 255)));

  const missing = await callInPage(page, "write_file", [9], { "x-upload": "two-piece", "x-path": encodeURIComponent(viaUpload) });
  assert.equal(missing.text, "the uploaded data is missing");
});

test("unknown and refused commands fail with the shell's texts", async () => {
  const { page } = run;
  const cases = [
    ["no_such_command", "Command no_such_command not found"],
    ["Load_raw", "Command Load_raw not found"],
    ["plugin:window|close", "Command plugin:window|close not allowed by ACL"],
    ["plugin:app|registerListener", "Command plugin:app|registerListener not allowed by ACL"],
    ["plugin:qmfiles|pick", "Command pick not found"],
  ];
  for (const [name, message] of cases) {
    const answer = await callInPage(page, name, {});
    assert.deepEqual([answer.status, answer.text], [400, message], name);
  }
  const noKey = await callInPage(page, "load_raw", { path: "x" });
  assert.equal(noKey.text, "invalid args `maxEdge` for command `load_raw`: command load_raw missing required key maxEdge");
});

test("requests without the token, from another origin or host are refused before anything runs", async () => {
  const { page, app } = run;
  const target = join(app.home, "never.bin");
  const statuses = await page.evaluate(async (path) => {
    const base = window.__QM_IPC__.base;
    const send = (headers) =>
      fetch(`${base}/ipc/write_file`, {
        method: "POST",
        headers: { "content-type": "application/octet-stream", "x-path": encodeURIComponent(path), ...headers },
        body: new Uint8Array([1]),
      }).then((r) => r.status);
    return [await send({}), await send({ "qm-token": "wrong" }), await send({ "qm-token": window.__QM_IPC__.token.slice(1) })];
  }, target);
  assert.deepEqual(statuses, [403, 403, 403]);

  const post = (headers) =>
    fetch(`${app.origin}/ipc/plugin%3Aapp%7Cversion`, { method: "POST", headers: { "content-type": "application/json", ...headers }, body: "{}" });
  assert.equal((await post({ "qm-token": app.token, origin: "http://evil.example" })).status, 403);
  assert.equal((await post({ "qm-token": app.token })).status, 403);  // no Origin at all
  assert.equal((await post({ "qm-token": app.token, origin: app.origin })).status, 200);
  assert.equal(existsSync(target), false);

  // A name that resolves to this port from another site (DNS rebinding) carries another Host.
  const status = await new Promise((resolve, reject) => {
    const url = new URL(app.origin);
    const req = request(
      {
        host: "127.0.0.1",
        port: url.port,
        method: "POST",
        path: "/ipc/plugin%3Aapp%7Cversion",
        headers: { host: `rebound.example:${url.port}`, "qm-token": app.token, origin: app.origin, "content-type": "application/json" },
      },
      (res) => {
        res.resume();
        resolve(res.statusCode);
      },
    );
    req.on("error", reject);
    req.end("{}");
  });
  assert.equal(status, 403);
});

test("the page's confirm and alert go to the dialog plugin's message box", async () => {
  const { page } = run;
  const seen = [];
  await page.route(`**/ipc/${encodeURIComponent("plugin:dialog|message")}`, (route) => {
    const args = route.request().postDataJSON();
    seen.push(args);
    const answer = args.buttons === "OkCancel" ? (args.message === "Keep?" ? "Ok" : "Cancel") : "Ok";
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
  });
  const results = await page.evaluate(async () => {
    const returned = window.alert("Saved.");
    return [returned === undefined, await window.confirm("Keep?"), await window.confirm("Drop?")];
  });
  assert.deepEqual(results, [true, true, false]);
  await page.unroute(`**/ipc/${encodeURIComponent("plugin:dialog|message")}`);
  assert.deepEqual(seen.map((a) => a.message).sort(), ["Drop?", "Keep?", "Saved."]);
});
