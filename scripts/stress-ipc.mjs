#!/usr/bin/env node
// Stress of the IPC server of `quillmere --serve`, on loopback only: many idle
// and slow connections, multi-gigabyte streamed bodies and malformed requests,
// thousands of refused requests whose bodies drip a byte at a time (from a
// process of their own), and clients on other loopback addresses that take the
// port number of an upload's or a long command's connection, while a client
// keeps sending an ordinary command on fresh connections and checks that each
// is answered within a second. Every phase is bounded in count and time, and
// the script stops the server and itself at the end.
//
//   node scripts/stress-ipc.mjs [path/to/quillmere] [--quick]
//
// Prints, per phase: connections held open (as the client sees them, and the
// server's descriptors at the phase's peak and end), ordinary requests answered
// within the second per second and how the others failed (not connected, not
// answered, closed or reset), the slowest answer and the server's resident
// memory; at the end the server's peak memory (VmHWM).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync } from "node:zlib";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const exe = args.find((a) => !a.startsWith("--")) ?? new URL("../build/src/quillmere", import.meta.url).pathname;
const GiB = 1024 ** 3;
const HOST = "127.0.0.1";
const RSS_CAP = 2 * GiB; // a streamed body stops early when the server holds this much
const IDLE = quick ? 300 : 1100;
const SLOW = quick ? 50 : 200;
const MALFORMED = quick ? 50 : 300;
const DRIPPING = 2000;
const PHASE_MS = quick ? 3000 : 8000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (args[0] === "--drip") {
  await drip(Number(args[1]), Number(args[2]));
}

// The dripping process (this script run with --drip PORT COUNT by the phase
// that needs it): `count` connections that each send a request without
// the token and then a byte of its body every second; one the server closes is
// opened again 200 ms later. Prints how many it made and holds, twice a second.
async function drip(port, count) {
  const head =
    `POST /ipc/write_file HTTP/1.1\r\nHost: ${HOST}:${port}\r\nOrigin: http://${HOST}:${port}\r\n` +
    `Content-Type: application/octet-stream\r\nContent-Length: ${GiB}\r\n\r\n`;
  const live = new Set();
  let made = 0;
  const open = () => {
    const s = connect(port, HOST);
    made++;
    s.on("error", () => {});
    s.on("connect", () => (s.write(head), live.add(s)));
    s.on("close", () => (live.delete(s), setTimeout(open, 200)));
  };
  for (let i = 0; i < count; i++) {
    open();
    if (i % 100 === 99) await sleep(20);
  }
  setInterval(() => live.forEach((s) => s.write("a")), 1000);
  setInterval(() => console.log(JSON.stringify({ made, held: live.size })), 500);
  await new Promise(() => {});
}

const home = mkdtempSync(join(tmpdir(), "qm-stress-"));
// The server runs under the usual descriptor limit of a desktop session.
const server = spawn("sh", ["-c", 'ulimit -n 1024 && exec "$0" --serve', exe], {
  env: { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"), HOME: home },
  stdio: ["ignore", "pipe", "ignore"],
});
const hardStop = setTimeout(() => finish("the stress ran out of time"), quick ? 150_000 : 360_000);

const line = await new Promise((resolve, reject) => {
  let text = "";
  server.stdout.on("data", (d) => {
    text += d;
    if (text.includes("\n")) resolve(text.split("\n")[0]);
  });
  server.on("exit", () => reject(new Error("the server ended before printing its address")));
});
const url = new URL(line);
const port = Number(url.port);
const token = /qmt=([A-Za-z0-9_-]+)/.exec(url.hash)[1];
const origin = `http://${HOST}:${port}`;

const status = (key) => {
  try {
    const m = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${server.pid}/status`, "utf8"));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
};
const descriptors = () => {
  try {
    return readdirSync(`/proc/${server.pid}/fd`).length;
  } catch {
    return 0;
  }
};
const mb = (b) => `${(b / 1024 ** 2).toFixed(0)} MB`;

// The ordinary client: load_catalog on a fresh connection each time, as a new
// page load would, so a server that stopped accepting shows at once.
function ordinary() {
  return new Promise((resolve) => {
    const started = performance.now();
    const socket = connect(port, HOST);
    let got = "";
    const done = (ok, how) => {
      clearTimeout(late);
      socket.destroy();
      resolve({ ok, how, ms: performance.now() - started });
    };
    const late = setTimeout(() => done(false, socket.connecting ? "unconnected" : "unanswered"), 1000);
    socket.on("error", () => done(false, "reset"));
    socket.on("close", () => done(false, "closed"));
    socket.on("connect", () =>
      socket.write(
        `POST /ipc/load_catalog HTTP/1.1\r\nHost: ${HOST}:${port}\r\nOrigin: ${origin}\r\nqm-token: ${token}\r\n` +
          `Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}`,
      ),
    );
    socket.on("data", (d) => {
      got += d;
      if (got.includes("\r\n\r\n")) done(got.startsWith("HTTP/1.1 200"), "refused");
    });
  });
}

const results = [];
let peakRss = 0;
async function phase(name, work) {
  let peakFds = 0;
  const sample = setInterval(() => {
    peakRss = Math.max(peakRss, status("VmRSS"));
    peakFds = Math.max(peakFds, descriptors());
  }, 50);
  let stop = false;
  const latencies = [];
  const failed = {};
  const checker = (async () => {
    while (!stop) {
      const r = await ordinary();
      if (r.ok && r.ms <= 1000) latencies.push(r.ms);
      else failed[r.ok ? "late" : r.how] = (failed[r.ok ? "late" : r.how] ?? 0) + 1;
      await sleep(20);
    }
  })();
  const started = performance.now();
  console.error(`phase: ${name}`);
  const detail = (await work()) ?? {};
  const seconds = (performance.now() - started) / 1000;
  stop = true;
  await checker;
  clearInterval(sample);
  const row = {
    phase: name,
    held: detail.held ?? "",
    "answered/s": (latencies.length / seconds).toFixed(1),
    "late or failed": Object.entries(failed)
      .map(([how, n]) => `${n} ${how}`)
      .join(", ") || 0,
    "worst ms": latencies.length ? Math.max(...latencies).toFixed(0) : "-",
    "server fds peak/end": `${peakFds}/${descriptors()}`,
    "server RSS": mb(status("VmRSS")),
    note: detail.note ?? "",
  };
  results.push(row);
  console.log(JSON.stringify(row));
}

// Opens `count` connections that send `first` (or nothing) and then wait.
// Batches wait (up to 2 s) until they are connected, since a short listen
// queue drops connection attempts that come all at once.
async function openMany(count, first = "") {
  const sockets = [];
  for (let i = 0; i < count; i += 50) {
    const batch = [];
    for (let j = i; j < Math.min(count, i + 50); j++) {
      const s = connect(port, HOST);
      s.on("error", () => {});
      s.on("close", () => (s.closedByServer = true));
      batch.push(
        new Promise((resolve) => {
          s.on("connect", () => (first && s.write(first), resolve()));
          s.on("close", resolve);
          setTimeout(resolve, 2000);
        }),
      );
      sockets.push(s);
    }
    await Promise.all(batch);
  }
  return sockets;
}
const stillOpen = (sockets) => sockets.filter((s) => !s.closedByServer && !s.destroyed && !s.connecting).length;

// Streams `total` bytes after `head` as fast as the server takes them; stops
// when the server closes, answers, or holds more than RSS_CAP.
function streamBody(head, total, chunked = false) {
  return new Promise((resolve) => {
    const socket = connect(port, HOST);
    const piece = Buffer.alloc(1 << 20, 0x61);
    let sent = 0;
    let answer = "";
    let finished = false;
    const started = performance.now();
    const end = (why) => {
      if (finished) return;
      finished = true;
      socket.destroy();
      resolve({ sent, answer: `${answer.split("\r\n")[0] || why} after ${((performance.now() - started) / 1000).toFixed(1)} s` });
    };
    const deadline = setTimeout(() => end("time limit"), quick ? 8000 : 15_000);
    socket.on("data", (d) => (answer += d));
    socket.on("close", () => end("closed"));
    socket.on("error", () => end("reset"));
    const pump = () => {
      while (!finished && sent < total) {
        if (status("VmRSS") > RSS_CAP) return end(`stopped: server RSS over ${mb(RSS_CAP)}`);
        const n = Math.min(piece.length, total - sent);
        const data = chunked ? Buffer.concat([Buffer.from(`${n.toString(16)}\r\n`), piece.subarray(0, n), Buffer.from("\r\n")]) : piece.subarray(0, n);
        sent += n;
        if (!socket.write(data)) return socket.once("drain", pump);
      }
      if (chunked && !finished) socket.write("0\r\n\r\n");
      setTimeout(() => {
        clearTimeout(deadline);
        end("no answer");
      }, 10_000);
    };
    socket.on("connect", () => {
      socket.write(head);
      pump();
    });
  });
}
const post = (command, extra, length) =>
  `POST /ipc/${command} HTTP/1.1\r\nHost: ${HOST}:${port}\r\nOrigin: ${origin}\r\n${extra}` +
  (length === undefined ? "Transfer-Encoding: chunked\r\n\r\n" : `Content-Length: ${length}\r\n\r\n`);
const withToken = `qm-token: ${token}\r\nContent-Type: application/octet-stream\r\n`;

try {
  await phase("quiet", () => sleep(PHASE_MS / 2));

  await phase(`${IDLE} idle connections`, async () => {
    const sockets = await openMany(IDLE);
    await sleep(PHASE_MS);
    const held = stillOpen(sockets);
    sockets.forEach((s) => s.destroy());
    return { held };
  });

  await phase(`${SLOW} slow connections`, async () => {
    const sockets = await openMany(SLOW, "POST /ipc/load_catalog HTTP/1.1\r\n");
    const drip = setInterval(() => sockets.forEach((s) => !s.destroyed && s.write("X-Slow: a\r\n")), 500);
    await sleep(PHASE_MS);
    clearInterval(drip);
    const held = stillOpen(sockets);
    sockets.forEach((s) => s.destroy());
    return { held };
  });

  for (const [name, head, total, chunked] of [
    ["4 GiB body without the token", post("write_file", "Content-Type: application/octet-stream\r\n", 4 * GiB), 4 * GiB, false],
    ["2 GiB chunked body with the token", post("write_file", withToken, undefined), 2 * GiB, true],
    ["3 GiB declared body with the token", post("write_file", withToken, 3 * GiB), 3 * GiB, false],
  ]) {
    if (quick && total > GiB) continue;
    await phase(name, async () => {
      const r = await streamBody(head, total, chunked);
      return { note: `${mb(r.sent)} sent, ${r.answer}` };
    });
  }

  const writeSize = quick ? 50 * 1024 ** 2 : 400 * 1024 ** 2;
  await phase(`${mb(writeSize)} write_file`, async () => {
    const target = encodeURIComponent(join(home, "big.bin"));
    const r = await streamBody(post("write_file", `${withToken}x-path: ${target}\r\n`, writeSize), writeSize);
    rmSync(join(home, "big.bin"), { force: true });
    return { note: r.answer };
  });

  await phase(`${DRIPPING} refused connections dripping`, async () => {
    const dripping = spawn(process.execPath, [fileURLToPath(import.meta.url), "--drip", String(port), String(DRIPPING)], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let last = {};
    dripping.stdout.on("data", (d) => {
      try {
        last = JSON.parse(String(d).trim().split("\n").at(-1));
      } catch {}
    });
    await sleep(2 * PHASE_MS);
    dripping.kill("SIGKILL");
    return { held: last.held, note: `${last.made} connections made` };
  });

  const uploadSize = (quick ? 16 : 64) * 1024 ** 2;
  await phase(`${mb(uploadSize)} upload, its port taken beside it`, async () => {
    const target = join(home, "upload.bin");
    const body = Buffer.alloc(uploadSize, 0x5a);
    const head = post("write_file", `${withToken}x-path: ${encodeURIComponent(target)}\r\n`, uploadSize);
    const r = await exchange(head, body, 20, besideOnPort);
    const written = statSync(target, { throwIfNoEntry: false })?.size ?? 0;
    rmSync(target, { force: true });
    return { note: `${r.status}, ${mb(written)} written` };
  });

  const photo = join(home, "large.png");
  writeFileSync(photo, flatPng(8000, 8000));
  await phase("long command, its port taken beside it", async () => {
    const args = JSON.stringify({ path: photo, size: 512 });
    const head = post("thumbnail", `qm-token: ${token}\r\nContent-Type: application/json\r\n`, args.length);
    const r = await exchange(head, Buffer.from(args), 0, besideOnPort);
    if (!r.status.includes(" 200 ")) return { note: `${r.status}: ${r.bytes.toString().slice(0, 80)}` };
    return { note: `${r.status}, ${r.bytes[0] === 0xff && r.bytes[1] === 0xd8 ? "a JPEG" : "no JPEG"} of ${r.bytes.length} bytes after ${r.seconds} s` };
  });

  await phase(`${MALFORMED} malformed requests`, async () => {
    const bad = [
      "GARBAGE\r\n\r\n",
      `POST /ipc/scan HTTP/1.1\r\nHost: ${HOST}:${port}\r\nContent-Length: -1\r\n\r\n`,
      `POST /ipc/scan HTTP/1.1\r\nHost: ${HOST}:${port}\r\nContent-Length: 99999999999999999999\r\n\r\n`,
      `POST /ipc/scan HTTP/1.1\r\nHost: ${HOST}:${port}\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n`,
      `GET / HTTP/1.1\r\nHost: ${HOST}:${port}\r\nX-Long: ${"a".repeat(200_000)}\r\n\r\n`,
      `POST /ipc/scan HTTP/1.1\r\nHost: ${HOST}:${port}\r\nOrigin: ${origin}\r\nqm-token: ${token}\r\nContent-Length: 5\r\n\r\n{"pa`,
      "\x00\x01\x02\r\n\r\n",
      `GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: ${HOST}:${port}\r\n\r\n`,
    ];
    let answered = 0;
    for (let i = 0; i < MALFORMED; i++) {
      await new Promise((resolve) => {
        const s = connect(port, HOST);
        const t = setTimeout(() => (s.destroy(), resolve()), 300);
        s.on("error", () => (clearTimeout(t), resolve()));
        s.on("data", () => answered++);
        s.on("close", () => (clearTimeout(t), resolve()));
        s.on("connect", () => s.end(bad[i % bad.length]));
      });
    }
    return { note: `${answered} answers` };
  });
} finally {
  finish();
}

// One request on a connection of its own: `head`, then `body` in 1 MiB pieces
// `gapMs` apart; `beside(localPort)` is started after the first piece and
// stopped with the answer. Resolves to the answer's status line and body.
function exchange(head, body, gapMs, beside) {
  return new Promise((resolve) => {
    const socket = connect(port, HOST);
    const started = performance.now();
    let answer = Buffer.alloc(0);
    let stopBeside = () => {};
    let finished = false;
    const end = (status, bytes = Buffer.alloc(0)) => {
      if (finished) return;
      finished = true;
      stopBeside();
      socket.destroy();
      resolve({ status, bytes, seconds: ((performance.now() - started) / 1000).toFixed(1) });
    };
    const deadline = setTimeout(() => end("no answer in 30 s"), 30_000);
    socket.on("error", () => end("reset"));
    socket.on("close", () => end("closed without an answer"));
    socket.on("data", (d) => {
      answer = Buffer.concat([answer, d]);
      const at = answer.indexOf("\r\n\r\n");
      if (at < 0) return;
      const length = Number(/content-length: (\d+)/i.exec(answer.subarray(0, at).toString())?.[1] ?? 0);
      if (answer.length < at + 4 + length) return;
      clearTimeout(deadline);
      end(answer.subarray(0, answer.indexOf("\r\n")).toString(), answer.subarray(at + 4, at + 4 + length));
    });
    socket.on("connect", async () => {
      socket.write(head);
      for (let sent = 0; sent < body.length && !finished; sent += 1 << 20) {
        if (!socket.write(body.subarray(sent, sent + (1 << 20)))) await new Promise((r) => socket.once("drain", r));
        if (sent === 0) stopBeside = beside(socket.localPort);
        if (gapMs) await sleep(gapMs);
      }
    });
  });
}

// Clients on 127.0.0.2 to 127.0.0.9 that use `localPort`, the port number of
// another connection: every other one sends a request without the token and
// drips its body, the rest ask for a missing page every 100 ms. Returns what
// stops them.
function besideOnPort(localPort) {
  const sockets = [];
  for (let i = 2; i < 10; i++) {
    const refused = i % 2 === 1;
    const s = connect({ port, host: HOST, localAddress: `127.0.0.${i}`, localPort });
    s.on("error", () => {});
    s.on("connect", () => s.write(refused ? post("write_file", "Content-Type: application/octet-stream\r\n", GiB) : ""));
    s.refused = refused;
    sockets.push(s);
  }
  const missing = `GET /nothing HTTP/1.1\r\nHost: ${HOST}:${port}\r\n\r\n`;
  const timer = setInterval(() => sockets.forEach((s) => !s.destroyed && !s.connecting && s.write(s.refused ? "a" : missing)), 100);
  return () => {
    clearInterval(timer);
    sockets.forEach((s) => s.destroy());
  };
}

// A PNG of `width` x `height` RGBA pixels, one grey level per row: small on
// disk, slow to decode.
function flatPng(width, height) {
  const stride = 1 + width * 4;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) raw.fill(y & 255, y * stride + 1, (y + 1) * stride);
  const chunk = (type, data) => {
    const typed = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(4 + typed.length + 4);
    out.writeUInt32BE(data.length, 0);
    typed.copy(out, 4);
    out.writeUInt32BE(crc32(typed), 4 + typed.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function finish(reason) {
  clearTimeout(hardStop);
  const peak = status("VmHWM");
  if (reason) console.log(reason);
  console.table(results);
  console.log(`server peak memory (VmHWM): ${mb(peak)}; highest RSS sampled: ${mb(peakRss)}`);
  server.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
  setTimeout(() => process.exit(0), 200);
}
