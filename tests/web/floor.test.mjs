// The page around a bare SDL program (the floor), in headless Chromium: what every program the
// page carries relies on.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { launch } from "./browser.mjs";
import {
  SHAPES, WEB_BUILD, compareImages, compressAsBuilt, downloadSizes, get, firstFrame, firstFrameTimes, median, open,
  record, saveFile, serve, tapAt, waitForLine,
} from "./harness.mjs";

const SITE = join(WEB_BUILD, "floor");
let browser, server;

before(async () => {
  assert.ok(existsSync(join(SITE, "index.html")), `no page in ${SITE}: run make web-test`);
  browser = await launch();
  server = await serve(SITE);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

describe("the server", () => {
  test("sends each file with the type the browser needs", async () => {
    const cases = [
      ["", "text/html"],
      ["index.html", "text/html"],
      // Anything else stops WebAssembly from compiling while it downloads.
      ["index.wasm", "application/wasm"],
      ["index.js", "text/javascript"],
      ["sw.js", "text/javascript"],
      ["manifest.webmanifest", "application/manifest+json"],
      ["icon-192.png", "image/png"],
      ["icon.svg", "image/svg+xml"],
    ];
    for (const [file, type] of cases) {
      const response = await fetch(server.url + file);
      assert.equal(response.status, 200, file);
      assert.equal(response.headers.get("content-type").split(";")[0], type, file);
    }
    assert.equal((await fetch(server.url + "no-such-file")).status, 404);
  });

  test("sends the compressed copy a browser accepts, as a static host does", async () => {
    const raw = readFileSync(join(SITE, "index.wasm"));
    const cases = [
      // Accept-Encoding, the encoding sent, the file whose bytes travel
      ["br, gzip, deflate", "br", "index.wasm.br"],
      ["gzip, deflate, br;q=0", "gzip", "index.wasm.gz"],
      ["gzip", "gzip", "index.wasm.gz"],
      ["identity", null, "index.wasm"],
      [null, null, "index.wasm"],
    ];
    for (const [accept, encoding, file] of cases) {
      const r = await get(server.url + "index.wasm", accept ? { "Accept-Encoding": accept } : {});
      const label = `${accept}: ${JSON.stringify(r.headers)}`;
      assert.equal(r.status, 200, label);
      assert.equal(r.headers["content-encoding"], encoding ?? undefined, label);
      assert.equal(r.headers["content-type"], "application/wasm", label);
      assert.equal(r.headers.vary, "Accept-Encoding", label);
      assert.ok(r.body.equals(readFileSync(join(SITE, file))), label);
      assert.equal(Number(r.headers["content-length"]), r.body.length, label);
      const unpacked = encoding === "br" ? brotliDecompressSync(r.body)
        : encoding === "gzip" ? gunzipSync(r.body) : r.body;
      assert.ok(unpacked.equals(raw), "the copy is the file: " + label);
      // Asked again with the copy in hand: not modified, nothing sent.
      const again = await get(server.url + "index.wasm",
        { ...(accept ? { "Accept-Encoding": accept } : {}), "If-None-Match": r.headers.etag });
      assert.equal(again.status, 304, label);
      assert.equal(again.body.length, 0, label);
    }
    // Each compressed copy has a tag of its own, and a file with no copies is sent as it is.
    const tags = new Set();
    for (const accept of ["br", "gzip", "identity"])
      tags.add((await get(server.url + "index.wasm", { "Accept-Encoding": accept })).headers.etag);
    assert.equal(tags.size, 3);
    const png = await get(server.url + "icon-192.png", { "Accept-Encoding": "br, gzip" });
    assert.equal(png.headers["content-encoding"], undefined);
    assert.ok(png.body.equals(readFileSync(join(SITE, "icon-192.png"))));
  });

  test("listens on this machine only", () => {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  });
});

describe("the page", () => {
  test("fills the viewport of every shape with a canvas of the device's pixels", async () => {
    for (const shape of SHAPES) {
      const { context, page } = await open(browser, server.url, shape);
      const t = await firstFrame(page);
      const m = await page.evaluate(() => {
        const c = document.getElementById("canvas");
        const r = c.getBoundingClientRect();
        const s = document.scrollingElement;
        return {
          css: [r.left, r.top, r.width, r.height], pixels: [c.width, c.height],
          viewport: [innerWidth, innerHeight], ratio: devicePixelRatio,
          scroll: [s.scrollWidth, s.scrollHeight, s.clientWidth, s.clientHeight],
          zoom: visualViewport.scale,
          loadingShown: !document.getElementById("loading").classList.contains("done"),
        };
      });
      const label = `${shape.name}: ${JSON.stringify(m)}`;
      assert.deepEqual(m.css, [0, 0, shape.width, shape.height], label);
      // SDL rounds the backing store down to whole pixels.
      assert.ok(Math.abs(m.pixels[0] - shape.width * shape.scale) < 1, label);
      assert.ok(Math.abs(m.pixels[1] - shape.height * shape.scale) < 1, label);
      assert.deepEqual(t.canvasSize, m.pixels, "the program draws at the canvas's size");
      assert.deepEqual(m.scroll.slice(0, 2), m.scroll.slice(2), "no scrolling: " + label);
      assert.equal(m.zoom, 1, label);
      assert.equal(m.loadingShown, false, "the loading screen goes at the first frame");
      if (shape === SHAPES[0]) saveFile("floor-first-frame.png", await page.screenshot());
      await context.close();
    }
  });

  test("keeps to the safe area of a notched phone, its edges in the page's colour", async () => {
    const shape = SHAPES[1];
    const insets = { top: 47, bottom: 34, left: 0, right: 0 };
    const { context, page } = await open(browser, server.url, shape, {
      route: async (p) => (await p.context().newCDPSession(p))
        .send("Emulation.setSafeAreaInsetsOverride", { insets }),
    });
    const t = await firstFrame(page);
    const r = await page.evaluate(() => {
      const b = document.getElementById("canvas").getBoundingClientRect();
      return [b.left, b.top, b.width, b.height];
    });
    const height = shape.height - insets.top - insets.bottom;
    assert.deepEqual(r, [0, insets.top, shape.width, height]);
    assert.deepEqual(t.canvasSize, [shape.width * shape.scale, Math.floor(height * shape.scale)]);
    saveFile("floor-safe-area.png", await page.screenshot());
    await context.close();
  });

  test("lets a reader zoom the page, but a touch on the game is the game's", async () => {
    const { context, page } = await open(browser, server.url, SHAPES[0]);
    await firstFrame(page);
    const m = await page.evaluate(() => {
      const c = document.getElementById("canvas");
      const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      c.dispatchEvent(menu);
      const style = getComputedStyle(c);
      return {
        viewport: document.querySelector("meta[name=viewport]").content,
        menuOpened: !menu.defaultPrevented,
        touchAction: style.touchAction, userSelect: style.userSelect,
      };
    });
    // Zoom the browser may force for a reader: no maximum scale and no user-scalable=no.
    assert.doesNotMatch(m.viewport, /user-scalable|maximum-scale/, m.viewport);
    assert.match(m.viewport, /viewport-fit=cover/);
    // A long press opens no menu, selects nothing; a pinch or double tap is touches.
    assert.equal(m.menuOpened, false);
    assert.equal(m.touchAction, "none");
    assert.equal(m.userSelect, "none");
    await page.mouse.dblclick(100, 100);
    await page.touchscreen.tap(100, 100);
    assert.equal(await page.evaluate(() => getSelection().toString()), "");
    assert.equal(await page.evaluate(() => visualViewport.scale), 1);
    await context.close();
  });

  test("shows the game's name and icon, and its progress, while it loads", async () => {
    // The program is held back, so the loading screen stays up to be looked at.
    let release;
    const held = new Promise((r) => (release = r));
    const { context, page } = await open(browser, server.url, SHAPES[1], {
      route: (p) => p.route("**/index.wasm", async (route) => {
        await held;
        await route.continue();
      }),
    });
    await page.waitForFunction(() => /Loading/.test(document.getElementById("status").textContent));
    const loading = await page.evaluate(() => ({
      title: document.title,
      name: document.querySelector("#loading h1").textContent,
      // Drawn from the page itself: the app's icon, at its size on the screen.
      icon: document.querySelector("#loading svg rect")?.getAttribute("fill") === "#1E2C5C" &&
        document.querySelector("#loading svg").getBoundingClientRect().width > 0,
      manifest: document.querySelector("link[rel=manifest]").href,
    }));
    assert.equal(loading.title, "Tintaro");
    assert.equal(loading.name, "Tintaro");
    assert.ok(loading.icon, "the icon is drawn");
    saveFile("floor-loading.png", await page.screenshot());
    release();
    await firstFrame(page);
    const progress = await page.evaluate(() =>
      document.getElementById("bar").getAttribute("aria-valuenow"));
    assert.equal(progress, "100", "the bar ends full");

    const manifest = await (await fetch(loading.manifest)).json();
    assert.equal(manifest.name, "Tintaro");
    assert.equal(manifest.display, "fullscreen");
    assert.equal(manifest.orientation, "portrait", "a phone held upright, as the game is laid out");
    for (const icon of manifest.icons) {
      const response = await fetch(new URL(icon.src, loading.manifest));
      assert.equal(response.status, 200, icon.src);
    }
    assert.ok(manifest.icons.some((i) => i.sizes === "512x512" && i.type === "image/png"),
      "an install needs a 512 pixel PNG icon");
    await context.close();
  });

  test("a download that fails says so and offers to try again", async () => {
    const { context, page } = await open(browser, server.url, SHAPES[0], {
      route: (p) => p.route("**/index.wasm", (route) => route.fulfill({ status: 404 })),
    });
    await assert.rejects(firstFrame(page), /could not be loaded.*404/);
    const shown = await page.evaluate(() => ({
      text: document.getElementById("status").textContent,
      retry: !document.getElementById("retry").hidden,
    }));
    assert.match(shown.text, /could not be loaded/);
    assert.ok(shown.retry, "a button to try again");
    await context.close();
  });
});

describe("hosts", () => {
  test("a host that sends .wasm with another type still runs the page", async () => {
    const wasm = readFileSync(join(SITE, "index.wasm"));
    const { context, page, lines } = await open(browser, server.url, SHAPES[0], {
      route: (p) => p.route("**/index.wasm", (route) =>
        route.fulfill({ status: 200, contentType: "application/octet-stream", body: wasm })),
    });
    await firstFrame(page);
    assert.ok(lines.some((l) => /streaming compile failed/.test(l)), lines.join("\n"));
    await context.close();
  });
});

describe("input", () => {
  test("a touch, a click, Escape and the browser's back all reach the program", async () => {
    const { context, page, lines } = await open(browser, server.url, SHAPES[0]);
    await firstFrame(page);
    let from = lines.length;
    // A finger: SDL sees the finger and the mouse button it stands in for.
    await tapAt(page, 90, 160);
    await waitForLine(page, lines, /^event fingerdown 0\.250 0\.250$/, from);
    await waitForLine(page, lines, /^event mouseup 90 160 touch$/, from);

    from = lines.length;
    await page.mouse.click(180, 480);
    await waitForLine(page, lines, /^event mousedown 180 480$/, from);
    await waitForLine(page, lines, /^event mouseup 180 480$/, from);

    from = lines.length;
    await page.keyboard.press("Escape");
    await waitForLine(page, lines, /^event keyup Escape$/, from);

    // The touches above armed the back: going back once stays on the page and is an Escape.
    const before = await page.evaluate(() => [location.href, history.length]);
    from = lines.length;
    await page.evaluate(() => history.back());
    await waitForLine(page, lines, /^event keydown Escape$/, from);
    await waitForLine(page, lines, /^event keyup Escape$/, from);
    assert.equal(await page.evaluate(() => location.href), before[0], "still on the page");
    assert.equal(await page.evaluate(() => window.tintaro.firstFrameMs !== null), true);
    // The next touch arms it again, on top of the same entry, not a pile of them.
    await tapAt(page, 10, 10);
    assert.equal(await page.evaluate(() => history.length), before[1]);
    from = lines.length;
    await page.evaluate(() => history.back());
    await waitForLine(page, lines, /^event keydown Escape$/, from);
    await context.close();
  });
});

describe("offline", () => {
  test("once loaded, the page starts again without a network", async () => {
    const site = await serve(SITE);
    const { context, page, lines } = await open(browser, site.url, SHAPES[1]);
    await firstFrame(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
      { timeout: 60_000 });
    await site.stop();
    await context.setOffline(true);
    const from = lines.length;
    const response = await page.reload();
    assert.ok(response.fromServiceWorker(), "the page came from the kept copy");
    const t = await firstFrame(page);
    assert.ok(t.firstFrameMs > 0);
    assert.equal(lines.slice(from).filter((l) => /error/i.test(l)).join("\n"), "");
    saveFile("floor-offline.png", await page.screenshot());
    await context.close();
  });
});

describe("updates", () => {
  test("a new build served in place of the old one replaces the kept copy", async () => {
    // A copy of the site, changed as a new build changes it: the page and its worker.
    const dir = mkdtempSync(join(tmpdir(), "tintaro-site-"));
    cpSync(SITE, dir, { recursive: true });
    // From a host that lets the browser keep its files for an hour: the new worker's copy must
    // still be the new build, not what the browser kept.
    const site = await serve(dir, "--max-age", "3600");
    try {
      const { context, page } = await open(browser, site.url, SHAPES[0]);
      await firstFrame(page);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      const html = readFileSync(join(dir, "index.html"), "utf8");
      writeFileSync(join(dir, "index.html"),
        html.replace("<title>", '<meta name="build" content="2"><title>'));
      const worker = readFileSync(join(dir, "sw.js"), "utf8");
      writeFileSync(join(dir, "sw.js"), worker.replace(/const VERSION = "(\w+)"/, 'const VERSION = "$1-2"'));
      // A new build's files are newer by more than the second a Last-Modified date counts in:
      // files written in the second the browser last fetched them would be answered "not
      // modified" and the browser would keep the old worker.
      // Their compressed copies are made again, as the build makes them.
      const later = new Date(Date.now() + 10_000);
      for (const f of ["index.html", "sw.js"]) {
        compressAsBuilt(join(dir, f));
        for (const copy of ["", ".br", ".gz"]) utimesSync(join(dir, f + copy), later, later);
      }

      // The first load after it still shows the kept copy and meets the new worker; once that
      // has taken over, the next load is the new build.
      await page.reload();
      await firstFrame(page);
      const kept = () => page.evaluate(() => caches.keys());
      const deadline = Date.now() + 60_000;
      // A browser under load may skip the check the reload asked for; it checks again later
      // by itself, which the loop stands in for every few seconds.
      for (let tries = 1; !(await kept()).every((k) => k.endsWith("-2")); ++tries) {
        assert.ok(Date.now() < deadline, "the new worker never took over");
        if (tries % 40 === 0)
          await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r?.update()));
        await page.waitForTimeout(50);
      }
      await page.reload();
      await firstFrame(page);
      assert.equal(await page.evaluate(() =>
        document.querySelector("meta[name=build]")?.content), "2");
      await context.close();
    } finally {
      await site.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("sound", () => {
  test("the audio device opens, and its sound starts at the first touch", async () => {
    const { context, page, lines } = await open(browser, server.url + "?audio", SHAPES[0]);
    await firstFrame(page);
    await waitForLine(page, lines, /^audio open/);
    // Headless Chromium lets sound start without a touch, whatever its autoplay switch says;
    // held as a phone's browser holds it, the sound must start at the player's first touch.
    await page.evaluate(() => Module.SDL2.audioContext.suspend());
    assert.equal(await page.evaluate(() => Module.SDL2.audioContext.state), "suspended");
    await tapAt(page, 100, 100);
    await page.waitForFunction(() => Module.SDL2.audioContext.state === "running", null,
      { timeout: 60_000 });
    assert.deepEqual(lines.filter((l) => /pageerror|ReferenceError|Aborted/.test(l)), []);
    await context.close();
  });
});

describe("measures", () => {
  test("download size of the bare program", () => {
    const sizes = downloadSizes(SITE, ["index.wasm", "index.js", "index.html"]);
    record("floor download bytes", sizes);
    // The whole game must fit in 3 MB compressed; the bare program is a small part of that.
    assert.ok(sizes.brotli < 3 * 1024 * 1024);
  });

  test("time to the first frame", async () => {
    const times = await firstFrameTimes(browser, server.url, 5);
    record("floor first frame ms", { median: median(times), all: times });
    assert.ok(times.every((t) => t > 0));
  });
});

describe("picture comparison", () => {
  test("finds the pixels that differ and nothing else", async () => {
    const { context, page } = await open(browser, server.url, SHAPES[0]);
    await firstFrame(page);
    // Three small pictures drawn here: a base, one with a 2x2 patch changed, and one a little
    // lighter everywhere.
    const draw = (patch, lift) => page.evaluate(async ([p, l]) => {
      const c = new OffscreenCanvas(10, 10);
      const g = c.getContext("2d");
      g.fillStyle = `rgb(${40 + l}, ${60 + l}, ${90 + l})`;
      g.fillRect(0, 0, 10, 10);
      if (p) {
        g.fillStyle = "#ff0000";
        g.fillRect(4, 4, 2, 2);
      }
      const bytes = new Uint8Array(await (await c.convertToBlob()).arrayBuffer());
      return Array.from(bytes);
    }, [patch, lift]).then((a) => Buffer.from(a));
    const base = await draw(false, 0);
    const patched = await draw(true, 0);
    const lighter = await draw(false, 3);
    const cases = [
      [base, base, 0, 0],
      [base, patched, 0, 0.04],
      [base, lighter, 0, 1],
      [base, lighter, 3, 0], // within the tolerance
      [base, readFileSync(join(SITE, "icon-192.png")), 0, 1], // another size
    ];
    for (const [a, b, tolerance, share] of cases) {
      const r = await compareImages(page, a, b, tolerance);
      assert.equal(r.differing, share, JSON.stringify(r));
    }
    await context.close();
  });
});
