// What the browser tests share: serving a built page on 127.0.0.1, opening it in headless
// Chromium at a phone's shape, waiting for its first frame, reading what reached the program,
// comparing pictures and measuring the download.
//
// A suite is a *.test.mjs file beside this one (make web-test runs them all). The game's suite
// opens build/web/game the same way as floor.test.mjs opens the floor: taps by the game's
// coordinates with tapAt, screenshots compared with the desktop's through compareImages, and its
// first frame measured with firstFrameTimes against the floor's in the same run.
import { spawn } from "node:child_process";
import { get as httpGet } from "node:http";
import { mkdirSync, readFileSync, statSync, writeFileSync, appendFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants as zlib, gzipSync } from "node:zlib";

export const ROOT = fileURLToPath(new URL("../../", import.meta.url));
export const WEB_BUILD = process.env.TINTARO_WEB_BUILD || join(ROOT, "build/web");
export const OUT = process.env.TINTARO_WEB_OUT || join(ROOT, "build/web-test");
mkdirSync(OUT, { recursive: true });

// No step waits longer than this for the page: a guard against a hang, not a timing goal.
export const PATIENCE_MS = 60_000;

// Serves DIR with web/serve.py (the server make web runs) on a free port of 127.0.0.1; extra
// arguments go to it (--max-age N). `requests` lists what it answered: [path, status], in order.
export async function serve(dir, ...args) {
  const child = spawn("python3", [join(ROOT, "web/serve.py"), dir, ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, TINTARO_SERVE_QUIET: "0" },
  });
  let errors = "", partial = "";
  const requests = [];
  child.stderr.on("data", (d) => {
    const lines = (partial + d).split("\n");
    partial = lines.pop();
    for (const line of lines) {
      const m = /"(?:GET|HEAD) (\S+) HTTP\/[\d.]+" (\d+)/.exec(line);
      if (m) requests.push([m[1], Number(m[2])]);
      else errors += line + "\n";
    }
  });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("serve.py printed no address")), PATIENCE_MS);
    child.stdout.on("data", (d) => {
      out += d;
      const line = out.split("\n")[0];
      if (out.includes("\n")) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`serve.py ended (${code}): ${errors.trim()}`));
    });
  });
  return {
    url,
    requests,
    stop: () => new Promise((resolve) => {
      // Stopped already (a signal leaves exitCode null): a second stop must not wait forever.
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", resolve);
      child.kill("SIGTERM");
    }),
  };
}

// A GET with exactly these headers (fetch would add its own Accept-Encoding and unpack the
// body): the status, headers and the bytes as they travelled.
export function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    httpGet(url, { headers }, (res) => {
      const parts = [];
      res.on("data", (d) => parts.push(d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers,
        body: Buffer.concat(parts) }));
    }).on("error", reject);
  });
}

// The bytes each file travels as when a browser that takes brotli and gzip asks for it.
export async function servedSizes(url, files) {
  const sizes = { files: {}, total: 0 };
  for (const f of files) {
    const r = await get(url + f, { "Accept-Encoding": "gzip, deflate, br" });
    if (r.status !== 200) throw new Error(`${f}: ${r.status}`);
    sizes.files[f] = { bytes: r.body.length, encoding: r.headers["content-encoding"] || "identity" };
    sizes.total += r.body.length;
  }
  return sizes;
}

// How many pixels a sprite's edge takes to rise: along row Y of the picture, from x = FROM to
// TO (dark outside the sprite, lighter inside), the distance between where brightness passes
// 10% and 90% of its rise (to a twentieth of a pixel). A crisp edge takes a pixel or so; one
// drawn from smaller art and scaled up takes as many more as it was scaled.
export async function edgeWidth(page, png, y, from, to) {
  return page.evaluate(async ([base64, y, from, to]) => {
    const blob = await (await fetch("data:image/png;base64," + base64)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const { data } = ctx.getImageData(from, y, to - from, 1);
    const lum = [];
    for (let i = 0; i < data.length; i += 4)
      lum.push(0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]);
    const low = Math.min(...lum), high = Math.max(...lum);
    const crossing = (level) => {
      const i = lum.findIndex((v) => v >= level);
      return i <= 0 ? i : i - 1 + (level - lum[i - 1]) / (lum[i] - lum[i - 1]);
    };
    const width = crossing(low + 0.9 * (high - low)) - crossing(low + 0.1 * (high - low));
    return Math.round(width * 20) / 20;
  }, [png.toString("base64"), Math.round(y), Math.round(from), Math.round(to)]);
}

// Phone shapes (CSS pixels and device pixel ratio) the page must fill, and two larger screens.
export const SHAPES = [
  { name: "small-phone", width: 360, height: 640, scale: 2, mobile: true },
  { name: "tall-phone", width: 390, height: 844, scale: 3, mobile: true },
  { name: "odd-ratio-phone", width: 412, height: 915, scale: 2.625, mobile: true },
  { name: "tablet", width: 768, height: 1024, scale: 2, mobile: true },
  { name: "desktop", width: 1280, height: 720, scale: 1, mobile: false },
];

// Opens URL in a new context of that shape and waits for the first frame. Returns the page,
// its context and `lines`, everything the page printed so far (console and errors).
export async function open(browser, url, shape = SHAPES[0], { route, locale } = {}) {
  const context = await browser.newContext({
    ...(locale ? { locale } : {}),
    viewport: { width: shape.width, height: shape.height },
    deviceScaleFactor: shape.scale,
    isMobile: shape.mobile,
    hasTouch: shape.mobile,
  });
  const page = await context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
  if (route) await route(page);
  await page.goto(url);
  return { context, page, lines };
}

// Waits until the page's first frame is drawn (or it reports an error, which is thrown).
export async function firstFrame(page) {
  await page.waitForFunction(() => window.tintaro &&
    (window.tintaro.firstFrameMs !== null || window.tintaro.error !== null), null,
    { timeout: PATIENCE_MS });
  const t = await page.evaluate(() => window.tintaro);
  if (t.error) throw new Error("the page failed: " + t.error);
  return t;
}

// Waits until a line matching RE has been printed, and returns it.
export async function waitForLine(page, lines, re, from = 0) {
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const hit = lines.slice(from).find((l) => re.test(l));
    if (hit) return hit;
    if (Date.now() > deadline) {
      throw new Error(`no line matching ${re} in:\n${lines.slice(from).join("\n")}`);
    }
    await page.waitForTimeout(20);
  }
}

// A tap as a finger gives it, at CSS pixels of the viewport.
export async function tapAt(page, x, y) {
  await page.touchscreen.tap(x, y);
}

// The first frame's time (ms from navigation) of RUNS fresh loads of URL, each in a context of
// its own with the HTTP cache empty; sorted, so the median is the middle one.
export async function firstFrameTimes(browser, url, runs, shape = SHAPES[0]) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const { context, page } = await open(browser, url, shape);
    times.push((await firstFrame(page)).firstFrameMs);
    await context.close();
  }
  return times.sort((a, b) => a - b);
}

export const median = (sorted) => sorted[Math.floor(sorted.length / 2)];

// The slow phone on a mobile network that browsers' audits stand for (Lighthouse's mobile
// profile): 1.6 Mbit/s down, 750 kbit/s up, 150 ms round trip, the CPU four times slower.
export const SLOW_4G = { downKbps: 1600, upKbps: 750, rttMs: 150, cpuSlowdown: 4 };

// Puts PAGE under PROFILE (Chromium's network and CPU emulation) and counts the bytes it
// receives as they travel (compressed); returns the session and the running count.
export async function throttle(page, profile = SLOW_4G) {
  const cdp = await page.context().newCDPSession(page);
  const bytes = { total: 0 };
  await cdp.send("Network.enable");
  cdp.on("Network.dataReceived", (e) => (bytes.total += e.encodedDataLength));
  await cdp.send("Network.emulateNetworkConditions", {
    offline: false, latency: profile.rttMs,
    downloadThroughput: (profile.downKbps * 1000) / 8, uploadThroughput: (profile.upKbps * 1000) / 8,
  });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: profile.cpuSlowdown });
  return { cdp, bytes };
}

// The first frame of a fresh load of URL under PROFILE, with the bytes that arrived before it.
export async function slowFirstFrame(browser, url, shape = SHAPES[0], profile = SLOW_4G) {
  let throttled;
  const { context, page } = await open(browser, url, shape, {
    route: async (p) => (throttled = await throttle(p, profile)),
  });
  try {
    const t = await firstFrame(page);
    return { ms: t.firstFrameMs, bytes: throttled.bytes.total };
  } finally {
    await context.close();
  }
}

// How many bytes a player downloads: each file raw, gzip -9 and brotli at its best.
export function downloadSizes(dir, files) {
  const sizes = { files: {}, raw: 0, gzip: 0, brotli: 0 };
  for (const f of files) {
    const bytes = readFileSync(join(dir, f));
    const s = {
      raw: statSync(join(dir, f)).size,
      gzip: gzipSync(bytes, { level: 9 }).length,
      brotli: brotliCompressSync(bytes, {
        params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
      }).length,
    };
    sizes.files[f] = s;
    sizes.raw += s.raw;
    sizes.gzip += s.gzip;
    sizes.brotli += s.brotli;
  }
  return sizes;
}

// Writes FILE's brotli and gzip copies beside it, as the build does for every file of a site.
export function compressAsBuilt(file) {
  const bytes = readFileSync(file);
  writeFileSync(file + ".br", brotliCompressSync(bytes, {
    params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }));
  writeFileSync(file + ".gz", gzipSync(bytes, { level: 9 }));
}

// Compares two PNG pictures in the browser (no image library needed): the share of pixels whose
// channels differ by more than TOLERANCE (0-255), and the largest difference seen. Pictures of
// different sizes differ everywhere.
// RECT ([x, y, w, h] in pixels) compares that part of both pictures alone.
export async function compareImages(page, pngA, pngB, tolerance = 0, rect = null) {
  return page.evaluate(async ([a, b, tol, r]) => {
    const load = async (base64) => {
      const blob = await (await fetch("data:image/png;base64," + base64)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      if (r) return ctx.getImageData(...r.map(Math.round));
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [x, y] = await Promise.all([load(a), load(b)]);
    if (x.width !== y.width || x.height !== y.height) {
      return { differing: 1, maxDelta: 255, size: [[x.width, x.height], [y.width, y.height]] };
    }
    let differing = 0, maxDelta = 0;
    for (let i = 0; i < x.data.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 4; ++c) worst = Math.max(worst, Math.abs(x.data[i + c] - y.data[i + c]));
      maxDelta = Math.max(maxDelta, worst);
      if (worst > tol) ++differing;
    }
    return { differing: differing / (x.width * x.height), maxDelta, size: [x.width, x.height] };
  }, [pngA.toString("base64"), pngB.toString("base64"), tolerance, rect]);
}

// Keeps a figure for the report (build/web-test/report.jsonl) and prints it.
export function record(name, value) {
  const line = JSON.stringify({ name, value });
  console.log("measured " + line);
  appendFileSync(join(OUT, "report.jsonl"), line + "\n");
}

export function saveFile(name, bytes) {
  const path = join(OUT, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}
