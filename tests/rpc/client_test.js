// aria2's JSON-RPC interface driven by npm's "aria2" client, which this project did not write,
// over HTTP and WebSocket, against downloads from the fixture server on 127.0.0.1.
//
//   node client_test.js orvex DAEMON FIXTURE     orvexdm-daemon
//   node client_test.js aria2c ARIA2C FIXTURE    aria2c --enable-rpc, to show that these tests
//                                                check the protocol, not one reading of it
"use strict";

const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const Aria2 = require("aria2");

const [kind, program, fixtureProgram] = process.argv.slice(2);
if (!["orvex", "aria2c"].includes(kind) || !program || !fixtureProgram) {
  console.error("usage: node client_test.js orvex|aria2c PROGRAM FIXTURE");
  process.exit(2);
}

const secret = "client-test-secret";
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orvex-rpc-client-"));
const downloads = path.join(scratch, "downloads");
fs.mkdirSync(downloads);
let port = 0;
let server = null;
let fixture = null;
let fixtureLines = null;
let fixtureOrigin = "";

async function waitFor(what, check, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
    probe.on("error", reject);
  });
}

function serverArguments() {
  if (kind === "orvex") {
    return [
      "--rpc-listen-port", String(port), "--rpc-secret", secret, "--dir", downloads,
    ];
  }
  const session = path.join(scratch, "aria2.session");
  if (!fs.existsSync(session)) fs.writeFileSync(session, "");
  return [
    "--enable-rpc", "--rpc-listen-port=" + port, "--rpc-secret=" + secret,
    "--dir=" + downloads, "--no-conf", "--quiet", "--save-session=" + session,
    "--input-file=" + session, "--save-session-interval=1",
  ];
}

async function startServer() {
  const env = Object.assign({}, process.env, {
    ORVEXDM_DATA: path.join(scratch, "data"),
    HOME: scratch,
  });
  server = spawn(program, serverArguments(), { env, stdio: ["ignore", "inherit", "inherit"] });
  const client = new Aria2({ host: "127.0.0.1", port, secret });
  await waitFor("the server to answer", async () => {
    try {
      return await client.call("getVersion");
    } catch {
      return null;
    }
  });
}

async function stopServer() {
  const ended = new Promise((resolve) => server.once("exit", (code, signal) => resolve({ code, signal })));
  server.kill("SIGTERM");
  const { code } = await ended;
  server = null;
  return code;
}

// The headers of every request the fixture server saw for `file`, names in lower case.
async function requestsFor(file) {
  fixture.stdin.write("requests " + file + "\n");
  const line = await new Promise((resolve) => fixtureLines.once("line", resolve));
  return JSON.parse(line).map((headers) =>
    Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v])));
}

function client(options = {}) {
  return new Aria2(Object.assign({ host: "127.0.0.1", port, secret }, options));
}

async function statusOf(aria2, gid) {
  return (await aria2.call("tellStatus", gid, ["status"])).status;
}

before(async () => {
  fixture = spawn(fixtureProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  fixtureLines = readline.createInterface({ input: fixture.stdout });
  const firstLine = await new Promise((resolve) => fixtureLines.once("line", resolve));
  fixtureOrigin = "http://127.0.0.1:" + firstLine.trim();
  port = await freePort();
  await startServer();
});

after(async () => {
  if (server) await stopServer();
  fixture.stdin.end();
  fs.rmSync(scratch, { recursive: true, force: true });
});

test("a wrong or missing token is refused with Unauthorized; the right one is served", async () => {
  for (const wrong of ["not-the-secret", ""]) {
    await assert.rejects(client({ secret: wrong }).call("getGlobalStat"), (error) => {
      assert.equal(error.code, 1);
      assert.equal(error.message, "Unauthorized");
      return true;
    });
  }
  const stat = await client().call("getGlobalStat");
  assert.match(stat.numActive, /^\d+$/);
  const methods = await client().listMethods();
  for (const name of ["addUri", "tellStatus", "system.multicall"]) {
    assert.ok(methods.includes(name), name);
  }
  const notifications = await client().listNotifications();
  assert.ok(notifications.includes("onDownloadComplete"));
});

test("an added download carries its headers, pauses, resumes and is removed", async () => {
  const aria2 = client();
  const gid = await aria2.call("addUri", [fixtureOrigin + "/slow.bin"], {
    header: ["X-Client-Test: headers-arrive", "Cookie: session=abc"],
    split: "2",
  });
  assert.match(gid, /^[0-9a-f]{16}$/);
  const seen = await waitFor("a request of /slow.bin with the header", async () => {
    const requests = await requestsFor("/slow.bin");
    return requests.find((headers) => headers["x-client-test"] === "headers-arrive");
  });
  assert.equal(seen.cookie, "session=abc");
  await waitFor("the download to run", async () => (await statusOf(aria2, gid)) === "active");

  assert.equal(await aria2.call("pause", gid), gid);
  await waitFor("the pause", async () => (await statusOf(aria2, gid)) === "paused");
  assert.equal(await aria2.call("unpause", gid), gid);
  assert.ok(["active", "waiting"].includes(await statusOf(aria2, gid)));
  assert.equal(await aria2.call("remove", gid), gid);
  await waitFor("the removal", async () => (await statusOf(aria2, gid)) === "removed");
  const stopped = await aria2.call("tellStopped", 0, 100, ["gid", "status"]);
  assert.ok(stopped.some((entry) => entry.gid === gid && entry.status === "removed"));
  assert.equal(await aria2.call("removeDownloadResult", gid), "OK");
});

test("keys choose the fields of tellStatus, tellWaiting and tellStopped", async () => {
  const aria2 = client();
  const gids = [];
  for (const name of ["k1.bin", "k2.bin", "k3.bin"]) {
    gids.push(await aria2.call("addUri", [fixtureOrigin + "/file.bin"], { pause: "true", out: name }));
  }
  assert.deepEqual(await aria2.call("tellStatus", gids[0], ["gid", "status"]),
                   { gid: gids[0], status: "paused" });
  const full = await aria2.call("tellStatus", gids[0]);
  for (const key of ["totalLength", "completedLength", "downloadSpeed", "connections", "dir"]) {
    assert.equal(typeof full[key], "string", key);
    assert.match(full[key], key === "dir" ? /./ : /^\d+$/, key);
  }
  const waiting = await aria2.call("tellWaiting", 0, 100, ["gid"]);
  const mine = waiting.filter((entry) => gids.includes(entry.gid));
  assert.deepEqual(mine, gids.map((gid) => ({ gid })));
  assert.deepEqual(await aria2.call("tellWaiting", 1, 1, ["gid"]), [{ gid: waiting[1].gid }]);
  for (const gid of gids) await aria2.call("remove", gid);
  await aria2.call("purgeDownloadResult");
});

test("system.multicall and batches answer every call in order", async () => {
  const aria2 = client();
  const gid = await aria2.call("addUri", [fixtureOrigin + "/file.bin"], { pause: "true", out: "multi.bin" });
  const results = await aria2.multicall([
    ["tellStatus", gid, ["status"]],
    ["getUris", gid],
    ["getVersion"],
  ]);
  assert.deepEqual(results[0], [{ status: "paused" }]);
  assert.equal(results[1][0][0].uri, fixtureOrigin + "/file.bin");
  assert.equal(typeof results[2][0].version, "string");
  const batch = await aria2.batch([["tellStatus", gid, ["gid"]], ["noSuchMethod"]]);
  assert.deepEqual(await batch[0], { gid });
  await assert.rejects(batch[1], (error) => error.code === 1);
  assert.equal(await aria2.call("remove", gid), gid);
  // aria2c keeps no result for a download removed before it ever ran; this program keeps one.
  assert.equal(await aria2.call("purgeDownloadResult"), "OK");
});

test("notifications reach a WebSocket client, and calls go over it too", async () => {
  const aria2 = client();
  await aria2.open();
  try {
    const seen = [];
    aria2.on("onDownloadStart", ([event]) => seen.push(["start", event.gid]));
    aria2.on("onDownloadComplete", ([event]) => seen.push(["complete", event.gid]));
    const gid = await aria2.call("addUri", [fixtureOrigin + "/file.bin"], { out: "notified.bin" });
    await waitFor("onDownloadComplete", () => seen.some(([what, g]) => what === "complete" && g === gid));
    assert.ok(seen.some(([what, g]) => what === "start" && g === gid));
    const status = await aria2.call("tellStatus", gid, ["status", "completedLength", "totalLength"]);
    assert.deepEqual(status, { status: "complete", completedLength: "2000000", totalLength: "2000000" });
    assert.equal(fs.statSync(path.join(downloads, "notified.bin")).size, 2000000);
    await aria2.call("removeDownloadResult", gid);
  } finally {
    await aria2.close();
  }
});

test("the global speed limit and concurrency are read back as set", async () => {
  const aria2 = client();
  assert.equal(await aria2.call("changeGlobalOption", {
    "max-overall-download-limit": "100K", "max-concurrent-downloads": "2",
  }), "OK");
  const options = await aria2.call("getGlobalOption");
  assert.equal(options["max-overall-download-limit"], "102400");
  assert.equal(options["max-concurrent-downloads"], "2");
  await aria2.call("changeGlobalOption", { "max-overall-download-limit": "0" });
  assert.equal((await aria2.call("getGlobalOption"))["max-overall-download-limit"], "0");
});

test("the list is kept across a restart", async () => {
  const aria2 = client();
  const gid = await aria2.call("addUri", [fixtureOrigin + "/file.bin"], { pause: "true", out: "kept.bin" });
  // aria2c writes its session every second; the daemon stores each change when it happens.
  await new Promise((resolve) => setTimeout(resolve, kind === "aria2c" ? 1500 : 0));
  assert.equal(await stopServer(), 0);
  await startServer();
  const after = client();
  assert.equal(await statusOf(after, gid), "paused");
  const waiting = await after.call("tellWaiting", 0, 100, ["gid"]);
  assert.ok(waiting.some((entry) => entry.gid === gid));
  assert.equal(await after.call("remove", gid), gid);
});
