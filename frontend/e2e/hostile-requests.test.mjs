// Requests and files no page of ours sends, straight to `quillmere --serve`:
// each is refused with a message, and the server goes on answering.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { EXE, startServe, tempDir } from "./lib/app.mjs";

let app;

before(async () => {
  if (!existsSync(EXE)) throw new Error("build the executable first (scripts/build)");
  app = await startServe();
});

after(async () => {
  await app?.stop();
});

/** One IPC call (to `to`, the file's server unless given) with exactly these headers and body; resolves to {status, text}. */
function call(command, body, headers = {}, to = app) {
  const url = new URL(to.origin);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: "127.0.0.1",
        port: url.port,
        method: "POST",
        path: `/ipc/${encodeURIComponent(command)}`,
        headers: {
          "qm-token": to.token,
          origin: to.origin,
          "content-type": Buffer.isBuffer(body) ? "application/octet-stream" : "application/json",
          ...headers,
        },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString("utf8") }));
      },
    );
    req.on("error", reject);
    req.end(Buffer.isBuffer(body) ? body : typeof body === "string" ? body : JSON.stringify(body));
  });
}

async function stillAnswers() {
  const version = await call("plugin:app|version", {});
  assert.equal(version.status, 200, version.text);
  assert.equal(app.process.exitCode, null);
}

test("JSON nested a hundred thousand deep is refused with a message", async () => {
  const depth = 100_000;
  const body = `{"paths":${"[".repeat(depth)}${"]".repeat(depth)},"recursive":false}`;
  const answer = await call("scan", body);
  assert.deepEqual([answer.status, answer.text], [400, "The arguments of scan are nested more than 64 levels deep."]);
  await stillAnswers();
});

test("an escaped NUL in x-path is refused and writes nothing", async () => {
  const folder = join(app.home, "nul");
  mkdirSync(folder);
  const answer = await call("write_file", Buffer.from([1, 2, 3]), {
    "x-path": encodeURIComponent(join(folder, "photo.jpg")) + "%00.png",
  });
  assert.deepEqual([answer.status, answer.text], [400, "x-path holds a NUL character"]);
  assert.deepEqual(readdirSync(folder), []);
});

test("read_file refuses a pipe named like a photo and a device that never ends", async () => {
  const fifo = join(app.home, "pipe.jpg");
  execFileSync("mkfifo", [fifo]);
  for (const path of [fifo, "/dev/zero"]) {
    const answer = await call("read_file", { path });
    assert.deepEqual([answer.status, answer.text], [400, "not a regular file"], path);
  }
  await stillAnswers();
});

test("a 102-byte BMP declaring 16 x 100,000,000 pixels gets no thumbnail and costs no memory", async () => {
  const bmp = Buffer.alloc(102);
  bmp.write("BM", 0, "latin1");
  bmp.writeUInt32LE(102, 2);
  bmp.writeUInt32LE(54, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(16, 18);
  bmp.writeInt32LE(100_000_000, 22);
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  const path = join(app.home, "tall.bmp");
  writeFileSync(path, bmp);
  const answer = await call("thumbnail", { path, size: 512 });
  assert.equal(answer.status, 400);
  assert.match(answer.text, /512 MiB/);
  await stillAnswers();
});

test("a number header whose value ends in a space is a bad number", async () => {
  // Escaped: whitespace around a raw header value is not part of it in HTTP
  // and never reaches the command.
  const answer = await call("write_tiff", Buffer.alloc(4), {
    "x-path": encodeURIComponent(join(app.home, "space.tif")),
    "x-width": "1%20",
    "x-height": "1",
  });
  assert.deepEqual([answer.status, answer.text], [400, "bad width"]);
});

test("clients without the token that keep refused requests dripping do not lock the page out", async () => {
  // The server runs under the usual descriptor limit of a desktop session,
  // and the refused clients are more than that.
  const home = tempDir();
  const limited = join(home, "quillmere-1024");
  writeFileSync(limited, `#!/bin/sh\nulimit -n 1024\nexec "${EXE}" "$@"\n`, { mode: 0o755 });
  const served = await startServe({ home, exe: limited });
  const port = Number(new URL(served.origin).port);
  const sockets = [];
  const drip = setInterval(() => sockets.forEach((s) => s.writable && s.write("a")), 500);
  try {
    const head =
      `POST /ipc/write_file HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: ${served.origin}\r\n` +
      `Content-Type: application/octet-stream\r\nContent-Length: ${2 ** 30}\r\n\r\n`;
    for (let i = 0; i < 1200; i += 100) {
      const batch = Array.from({ length: 100 }, () => {
        const s = connect(port, "127.0.0.1");
        s.on("error", () => {});
        sockets.push(s);
        return new Promise((resolve) => {
          s.on("connect", () => (s.write(head), resolve()));
          setTimeout(resolve, 300);
        });
      });
      await Promise.all(batch);
    }
    for (let i = 0; i < 3; i++) {
      const answer = await Promise.race([
        call("plugin:app|version", {}, {}, served).catch((e) => ({ status: String(e) })),
        new Promise((resolve) => setTimeout(() => resolve({ status: "no answer in 5 s" }), 5000)),
      ]);
      assert.equal(answer.status, 200, `call ${i + 1}`);
    }
  } finally {
    clearInterval(drip);
    sockets.forEach((s) => s.destroy());
    await served.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
