// The game's page in headless Chromium, held to the desktop game: the same screens at the same
// size, level 1 played to the win by taps and clicks, the progress kept across a reload, and
// the download and first frame measured.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launch } from "./browser.mjs";
import { centre, dataFolder, desktop } from "./desktop.mjs";
import {
  SHAPES, SLOW_4G, WEB_BUILD, compareImages, downloadSizes, firstFrame, firstFrameTimes, median,
  open, record, saveFile, serve, servedSizes, edgeWidth, slowFirstFrame, tapAt, waitForLine,
} from "./harness.mjs";

const SITE = join(WEB_BUILD, "game");
const FLOOR = join(WEB_BUILD, "floor");
const SHAPE = SHAPES[0];
const [W, H] = [SHAPE.width * SHAPE.scale, SHAPE.height * SHAPE.scale];
const LEVEL = "Board/Background/Level";
const FIRST_CELL = "Canvas/Scroller/Content/#0/Cell0/Container/Face";
const SECOND_CELL = "Canvas/Scroller/Content/#0/Cell1/Container/Face";
// Long enough for every screen's entrance to end, in game time and in the browser's time.
const SETTLE_S = 2;
// Pictures of one state from the two builds: channels within TOLERANCE count as the same, and
// at most SHARE of the pixels may differ (the pulsing Play button and the drifting bubbles are
// caught at another moment of their loops; the browser blends edges its own way).
const TOLERANCE = 24;
const SHARE = 0.06;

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

// A browser picture of the page (the canvas fills it), kept for a look by eye.
async function snap(page, name) {
  const png = await page.screenshot({ type: "png" });
  saveFile(`game/${name}.png`, png);
  return png;
}

async function same(page, name, browserPng, desktopPng) {
  saveFile(`game/${name}-desktop.png`, desktopPng);
  const r = await compareImages(page, browserPng, desktopPng, TOLERANCE);
  record(`${name} against the desktop`, r);
  assert.ok(r.differing <= SHARE, `${name}: ${JSON.stringify(r)}`);
}

// Browser taps are in CSS pixels; the desktop's rectangles are in the canvas's pixels.
const css = ([x, y]) => [x / SHAPE.scale, y / SHAPE.scale];

const storedPrefs = (page) => page.evaluate(() => {
  try {
    return JSON.parse(FS.readFile("/saves/prefs.json", { encoding: "utf8" }));
  } catch (e) {
    return null;
  }
});

describe("the game", () => {
  test("plays level 1 to the win, and level 2 is open after a reload", async () => {
    const data = dataFolder();
    const d = await desktop(data.dir, W, H);
    const { context, page, lines } = await open(browser, server.url, SHAPE, {
      // A headless page never hides: the test hides it (hide()), and lets go of its wake locks
      // as a browser does then.
      route: (p) => p.addInitScript(() => {
        let state = "visible";
        Object.defineProperty(document, "visibilityState", { get: () => state });
        Object.defineProperty(document, "hidden", { get: () => state === "hidden" });
        const locks = [], request = navigator.wakeLock.request.bind(navigator.wakeLock);
        navigator.wakeLock.request = async (type) => {
          const lock = await request(type);
          locks.push(lock);
          return lock;
        };
        window.hide = async (hidden) => {
          state = hidden ? "hidden" : "visible";
          if (hidden) await Promise.all(locks.splice(0).map((l) => l.released || l.release()));
          document.dispatchEvent(new Event("visibilitychange"));
        };
      }),
    });
    try {
      // The window's ad network answers by itself; so does the desktop's, told to.
      await d.send({ cmd: "ads", action: "auto", fill: true, latency: 0.5 });
      const t = await firstFrame(page);
      assert.deepEqual(t.canvasSize, [W, H]);
      assert.equal(t.storage.loaded, 1, "the saves were read before the game started");
      record("start marks ms", { ...t.marks, firstFrame: t.firstFrameMs });
      // The database the page opened while the files downloaded is the one the saves use.
      assert.ok(await page.evaluate(async () => IDBFS.dbs["/saves"] === await Module.savesDb),
        "the saves are read through the database opened early");

      await d.send({ cmd: "wait", seconds: SETTLE_S });
      await page.waitForTimeout(SETTLE_S * 1000);
      await same(page, "home", await snap(page, "home"), await d.picture("home.png"));

      // Play by a touch, the first level by a mouse click.
      const play = css(centre(await d.rectOfOp("Play")));
      await d.send({ cmd: "press", op: "Play" });
      await tapAt(page, ...play);
      await d.send({ cmd: "wait", seconds: SETTLE_S });
      await page.waitForTimeout(SETTLE_S * 1000);
      const levels = await snap(page, "levels");
      await same(page, "levels", levels, await d.picture("levels.png"));

      // Still: a screen where nothing moves shows no new frame, and its loop sleeps instead of
      // running at every repaint (60 turns a second here) to find nothing to do.
      const loop = () => page.evaluate(() =>
        [window.tintaro.presents, Browser.mainLoop.currentFrameNumber]);
      const [shown, turned] = await loop();
      await page.waitForTimeout(1000);
      const [presents, turns] = await loop();
      record("presents and loop turns in a second of the still levels screen",
        { presents: presents - shown, turns: turns - turned });
      assert.equal(presents - shown, 0);
      assert.ok(turns - turned < 20, `${turns - turned} turns of the loop in a second`);

      const cell = css(centre(await d.rectOf(FIRST_CELL)));
      assert.equal((await d.send({ cmd: "tap", path: FIRST_CELL })).scene, "Game");
      await page.mouse.click(...cell);
      await d.send({ cmd: "wait", seconds: SETTLE_S });
      await page.waitForTimeout(SETTLE_S * 1000);
      await same(page, "level-1", await snap(page, "level-1"), await d.picture("level-1.png"));
      // A level keeps the screen awake, and asks again when the page shows after being hidden.
      await page.waitForFunction(() => window.tintaro.wakeLock.held, null, { timeout: 10_000 });
      assert.equal(await page.evaluate(() => window.tintaro.wakeLock.wanted), true);
      await page.evaluate(() => window.hide(true));
      assert.deepEqual(await page.evaluate(() => window.tintaro.wakeLock),
        { wanted: true, held: false });
      await page.evaluate(() => window.hide(false));
      await page.waitForFunction(() => window.tintaro.wakeLock.held, null, { timeout: 10_000 });

      // The win: the second bottle poured into the first.
      for (const bottle of ["Bottle1", "Bottle0"]) {
        const at = css(centre(await d.rectOf(`${LEVEL}/${bottle}`)));
        await d.send({ cmd: "tap", path: `${LEVEL}/${bottle}` });
        await d.send({ cmd: "wait", seconds: 0.3 });
        await tapAt(page, ...at);
        await page.waitForTimeout(300);
      }
      await d.send({ cmd: "wait", seconds: 4 });
      assert.equal((await d.send({ cmd: "globals" })).globals["GameManager.gameCheck"], true);
      // Kept once the browser says the copy is stored, not merely written to memory.
      await page.waitForFunction(() => window.tintaro.storage.synced > 0 &&
        !window.tintaro.storage.pending, null, { timeout: 60_000 });
      await page.waitForFunction(() => {
        try {
          return JSON.parse(FS.readFile("/saves/prefs.json", { encoding: "utf8" })).value === 2;
        } catch (e) {
          return false;
        }
      }, null, { timeout: 60_000 });
      await page.waitForFunction(() => !window.tintaro.storage.pending, null, { timeout: 60_000 });
      await snap(page, "won");
      await d.finish();

      // A reload reads the saves back from the browser's storage.
      await page.reload();
      const again = await firstFrame(page);
      assert.equal(again.storage.loaded, 1);
      // The home screen lets it sleep.
      assert.deepEqual(again.wakeLock, { wanted: false, held: false });
      assert.equal((await storedPrefs(page)).value, 2);
      const d2 = await desktop(data.dir, W, H);
      await d2.send({ cmd: "ads", action: "auto", fill: true, latency: 0.5 });
      await d2.send({ cmd: "press", op: "Play" });
      await page.waitForTimeout(SETTLE_S * 1000);
      await tapAt(page, ...play);
      await d2.send({ cmd: "wait", seconds: SETTLE_S });
      await page.waitForTimeout(SETTLE_S * 1000);
      const opened = await snap(page, "levels-after-win");
      await same(page, "levels-after-win", opened, await d2.picture("levels-after-win.png"));
      // The second level's cell is what changed since the first visit.
      const changed = await compareImages(page, levels, opened, TOLERANCE);
      assert.ok(changed.differing > 0.01, JSON.stringify(changed));

      // And it plays.
      const second = css(centre(await d2.rectOf(SECOND_CELL)));
      assert.equal((await d2.send({ cmd: "tap", path: SECOND_CELL })).scene, "Game");
      await tapAt(page, ...second);
      await d2.send({ cmd: "wait", seconds: SETTLE_S });
      await page.waitForTimeout(SETTLE_S * 1000);
      await same(page, "level-2", await snap(page, "level-2"), await d2.picture("level-2.png"));
      await d2.finish();
      assert.deepEqual(lines.filter((l) => /pageerror|Aborted|ReferenceError/.test(l)), []);

      // A closed tab: another page of the same browser profile finds the same saves.
      await page.close();
      const tab = await context.newPage();
      await tab.goto(server.url);
      await firstFrame(tab);
      assert.equal((await storedPrefs(tab)).value, 2);
    } finally {
      await context.close();
      data.remove();
    }
  });

  test("the browser's back is the game's back: it closes the panel on top, then asks to leave",
    async () => {
      const data = dataFolder();
      const d = await desktop(data.dir, W, H);
      const { context, page } = await open(browser, server.url, SHAPE);
      const settle = async () => {
        await d.send({ cmd: "wait", seconds: SETTLE_S });
        await page.waitForTimeout(SETTLE_S * 1000);
      };
      const back = async () => {
        await d.send({ cmd: "key", key: "back", down: true });
        await d.send({ cmd: "step" });
        await d.send({ cmd: "key", key: "back", down: false });
      };
      try {
        await d.send({ cmd: "ads", action: "auto", fill: true, latency: 0.5 });
        await firstFrame(page);
        await page.waitForTimeout(SETTLE_S * 1000);
        // The settings panel, opened by a touch; the browser's back closes it, and the page
        // stays where it is.
        const settings = css(centre(await d.rectOfOp("openSettingPanel")));
        await d.send({ cmd: "press", op: "openSettingPanel" });
        await tapAt(page, ...settings);
        await settle();
        const opened = await snap(page, "settings-panel");
        await same(page, "settings-panel", opened, await d.picture("settings.png"));
        const url = page.url();
        await back();
        await page.evaluate(() => history.back());
        await settle();
        assert.equal(page.url(), url);
        const closed = await snap(page, "settings-closed");
        await same(page, "settings-closed", closed, await d.picture("settings-closed.png"));
        assert.ok((await compareImages(page, opened, closed, TOLERANCE)).differing > 0.1,
          "the panel closed");
        // With no panel open, back (Escape on a keyboard) opens the game's exit panel.
        await page.keyboard.press("Escape");
        await back();
        await settle();
        await same(page, "exit-panel", await snap(page, "exit-panel"), await d.picture("exit.png"));
      } finally {
        await d.finish();
        await context.close();
        data.remove();
      }
    });
});

describe("phone shapes", () => {
  test("the game fills each screen with the device's own pixels", async () => {
    for (const shape of SHAPES) {
      const { context, page, lines } = await open(browser, server.url, shape);
      try {
        const t = await firstFrame(page);
        // SDL sizes the canvas from its CSS size times the pixel ratio, rounded down.
        assert.deepEqual(t.canvasSize, [Math.floor(shape.width * shape.scale),
          Math.floor(shape.height * shape.scale)], shape.name);
        await page.waitForTimeout(SETTLE_S * 1000);
        await snap(page, `shape-${shape.name}`);
        assert.deepEqual(lines.filter((l) => /pageerror|Aborted|^art: /.test(l)), [], shape.name);
      } finally {
        await context.close();
      }
    }
  });
});

describe("offline", () => {
  test("once loaded, the game starts again without a network, its files and saves whole",
    async () => {
      const site = await serve(SITE);
      const { context, page, lines } = await open(browser, site.url, SHAPE);
      try {
        await firstFrame(page);
        await page.evaluate(() => navigator.serviceWorker.ready);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
          { timeout: 60_000 });
        await page.waitForFunction(() => window.tintaro.storage.synced > 0, null,
          { timeout: 60_000 });
        await site.stop();
        await context.setOffline(true);
        const from = lines.length;
        const response = await page.reload();
        assert.ok(response.fromServiceWorker(), "the page came from the kept copy");
        const t = await firstFrame(page);
        assert.equal(t.storage.loaded, 1);
        assert.ok(await storedPrefs(page), "the saves were read back");
        // Every sound made from the kept files (the worker's too).
        await page.waitForFunction(() => window.tintaro.soundBatches === 2, null,
          { timeout: 60_000 });
        await snap(page, "offline");
        assert.deepEqual(lines.slice(from).filter((l) => /error|^art: |^sounds: /i.test(l)), []);
      } finally {
        await context.close();
        await site.stop();
      }
    });
});

describe("links and shares", () => {
  test("a store link opens in a new tab, and a share gives the picture", async () => {
    const data = dataFolder();
    const d = await desktop(data.dir, W, H);
    // No store here: its page is answered on this machine.
    const { context, page } = await open(browser, server.url, SHAPE, {
      route: (p) => p.context().route(/^https:\/\/play\.google\.com\//, (r) =>
        r.fulfill({ status: 200, contentType: "text/html", body: "<title>store</title>" })),
    });
    try {
      await firstFrame(page);
      await page.waitForTimeout(SETTLE_S * 1000);
      const rate = css(centre(await d.rectOfOp("rateUs")));
      const share = css(centre(await d.rectOfOp("shareUs")));
      const [tab] = await Promise.all([context.waitForEvent("page", { timeout: 60_000 }),
        tapAt(page, ...rate)]);
      await tab.waitForLoadState();
      assert.match(tab.url(), /^https:\/\/play\.google\.com\/store\/apps\/details\?id=/);
      await tab.close();
      assert.equal(page.url(), server.url, "the game stays where it was");

      // Where the browser cannot share files (headless Chromium on Linux) the picture is
      // downloaded; a share sheet that refuses falls back to the same.
      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }),
        tapAt(page, ...share)]);
      assert.match(download.suggestedFilename(), /\.png$/);
      const bytes = readFileSync(await download.path());
      assert.deepEqual([...bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
      const shares = await page.evaluate(() => window.tintaro.shares);
      assert.ok(shares.length >= 1 && shares.every((s) => s.how !== "missing"),
        JSON.stringify(shares));
    } finally {
      await d.finish();
      await context.close();
      data.remove();
    }
  });
});

describe("sound", () => {
  test("the music, made after the first frame, starts at the first touch, and every clip loads",
    async () => {
      const { context, page, lines } = await open(browser, server.url, SHAPE);
      try {
        await firstFrame(page);
        await page.waitForFunction(() => window.tintaro.soundBatches === 2, null,
          { timeout: 60_000 });
        // Made, but no sound device before the player touches the page.
        assert.deepEqual(await page.evaluate(() =>
          [window.tintaro.lateSounds, Module.SDL2?.audioContext]), [undefined, undefined]);
        await page.mouse.click(SHAPE.width / 2, SHAPE.height / 2);
        await page.waitForFunction(() => window.tintaro.lateSounds, null, { timeout: 60_000 });
        assert.deepEqual(await page.evaluate(() => window.tintaro.lateSounds),
          { clips: 1, started: 1 });
        assert.equal(await page.evaluate(() => Module.SDL2.audioContext.state), "running");
        // A clip played before it was made, or one that failed to load, says so in the log.
        await page.mouse.click(SHAPE.width / 2, SHAPE.height / 2);
        await page.waitForTimeout(500);
        assert.deepEqual(lines.filter((l) => /^(audio|sounds): /.test(l)), []);
      } finally {
        await context.close();
      }
    });

  test("the sound worker says which recipe is bad, and makes the clips it can", async () => {
    const { context, page } = await open(browser, server.url, SHAPE);
    try {
      await firstFrame(page);
      const batches = ['{"clips": [', JSON.stringify({ clips: [
        { name: "bad", voices: [{ wave: "hum" }] },
        { name: "good", voices: [{ wave: "sine", dur: 0.05 }] }] })];
      const [broken, partly] = await page.evaluate((all) => Promise.all(all.map((recipes) =>
        new Promise((resolve) => {
          const worker = new Worker("sounds.js"), got = { clips: [], faults: [] };
          worker.onmessage = ({ data }) => {
            if (data.clip !== undefined) got.clips.push([data.clip, data.wav.length > 44]);
            else if (data.fault !== undefined) got.faults.push(data.fault);
            else {
              worker.terminate();
              resolve(got);
            }
          };
          worker.postMessage({ batch: 0, recipes });
        }))), batches);
      assert.deepEqual(broken.clips, []);
      assert.match(broken.faults.join("\n"), /sounds\.json: bad JSON/);
      assert.deepEqual(partly.clips, [["good", true]]);
      assert.match(partly.faults.join("\n"), /clip 'bad': voice 0: unknown wave "hum"/);
    } finally {
      await context.close();
    }
  });

  test("a sound worker that cannot be fetched leaves the game silent, and says why", async () => {
    const { context, page, lines } = await open(browser, server.url, SHAPE, {
      route: (p) => p.route("**/sounds.js", (r) => r.fulfill({ status: 404 })),
    });
    try {
      await firstFrame(page);
      await page.waitForFunction(() => window.tintaro.soundBatches === 2, null,
        { timeout: 60_000 });
      await page.mouse.click(SHAPE.width / 2, SHAPE.height / 2);
      await page.waitForFunction(() => window.tintaro.lateSounds, null, { timeout: 60_000 });
      assert.deepEqual(await page.evaluate(() => window.tintaro.lateSounds),
        { clips: 0, started: 0 });
      assert.deepEqual(lines.filter((l) => /^sounds: /.test(l)).length, 1, lines.join("\n"));
      assert.ok(lines.some((l) => /^sounds: the sounds could not be made/.test(l)));
      assert.deepEqual(lines.filter((l) => /pageerror|Aborted/.test(l)), []);
    } finally {
      await context.close();
    }
  });
});

// Taller phones than the one above, at the densities phones have (2.625 and 3.5 pixels a CSS
// pixel): both over 1080 pixels wide, so drawn from the 2x art, as the desktop is.
const DENSE = [
  { name: "phone-2.625x", width: 416, height: 904, scale: 2.625, mobile: true },
  { name: "phone-3.5x", width: 412, height: 892, scale: 3.5, mobile: true },
];

describe("density", () => {
  test("the art is as sharp as the desktop's at the same pixel size", async () => {
    for (const shape of DENSE) {
      const [w, h] = [shape.width * shape.scale, shape.height * shape.scale];
      const data = dataFolder();
      const d = await desktop(data.dir, w, h);
      const { context, page, lines } = await open(browser, server.url, shape);
      try {
        await d.send({ cmd: "ads", action: "auto", fill: true, latency: 0.5 });
        const t = await firstFrame(page);
        assert.deepEqual(t.canvasSize, [w, h], shape.name);
        await d.send({ cmd: "wait", seconds: SETTLE_S });
        await page.waitForTimeout(SETTLE_S * 1000);
        const mine = await snap(page, `home-${shape.name}`);
        const theirs = await d.picture(`home-${shape.name}.png`);
        await same(page, `home-${shape.name}`, mine, theirs);
        // Edges as crisp as librsvg's: the left edge of the round rate button, across its
        // middle. Art drawn smaller and scaled up would spread it over as many more pixels.
        const [left, top, side] = await d.rectOfOp("rateUs");
        const row = [top + side / 2, left - 12, left + 12];
        const edge = { page: await edgeWidth(page, mine, ...row),
          desktop: await edgeWidth(page, theirs, ...row) };
        record(`edge width in pixels at ${shape.scale}x`, edge);
        assert.ok(edge.page <= 2 && edge.page <= edge.desktop + 0.5, JSON.stringify(edge));
        const art = await page.evaluate(() => window.tintaro.art);
        assert.ok(art.drawn > 0 && art.drawn <= art.sprites, JSON.stringify(art));
        assert.deepEqual(lines.filter((l) => /pageerror|^art: /.test(l)), [], shape.name);
      } finally {
        await context.close();
        await d.finish();
        data.remove();
      }
    }
  });
});

describe("bad art", () => {
  test("a sprite that cannot be drawn, or art that cannot be fetched, is said so", async () => {
    const pack = JSON.parse(readFileSync(join(SITE, "art.json"), "utf8"));
    pack.sprites.game_icon.svg = "<svg this is not";
    const cases = [
      // what art.json is answered with, then what the page must show or say
      ["one sprite damaged", (r) => r.fulfill({ status: 200, contentType: "application/json",
        body: JSON.stringify(pack) }), null, /^art: .*game_icon/],
      ["not found", (r) => r.fulfill({ status: 404 }), /art could not be loaded.*404/, null],
      ["not JSON", (r) => r.fulfill({ status: 200, body: "{" }), /art could not be loaded/, null],
    ];
    for (const [name, answer, fault, line] of cases) {
      const { context, page, lines } = await open(browser, server.url, SHAPE, {
        route: (p) => p.route("**/art.json", answer),
      });
      try {
        if (fault) {
          await assert.rejects(firstFrame(page), fault, name);
          assert.equal(await page.evaluate(() => !document.getElementById("retry").hidden), true);
          continue;
        }
        await firstFrame(page);
        await page.waitForTimeout(500);
        // The rest of the game plays on: only that sprite is missing.
        assert.ok(lines.some((l) => line.test(l)), `${name}: ${lines.join("\n")}`);
        assert.deepEqual(lines.filter((l) => /pageerror|Aborted/.test(l)), [], name);
        assert.ok(await page.evaluate(() => window.tintaro.art.drawn > 1), name);
      } finally {
        await context.close();
      }
    }
  });
});

describe("a phone's first visit", () => {
  test("downloads each file once: the offline copy is made of what the page fetched", async () => {
    const site = await serve(SITE);
    const { context, page } = await open(browser, site.url, SHAPE);
    try {
      await firstFrame(page);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
        { timeout: 60_000 });
      const kept = await page.evaluate(async () =>
        (await caches.open((await caches.keys())[0])).keys().then((k) => k.length));
      const sent = {};
      for (const [path, status] of site.requests)
        if (status === 200) sent[path] = (sent[path] || 0) + 1;
      record("first visit: files sent whole", sent);
      assert.ok(kept >= 8, `${kept} files kept`);
      for (const f of ["/", "/index.wasm", "/index.data", "/index.js", "/art.json"])
        assert.equal(sent[f], 1, `${f}: ${JSON.stringify(site.requests)}`);
      assert.ok(Object.values(sent).every((n) => n === 1), JSON.stringify(site.requests));
    } finally {
      await context.close();
      await site.stop();
    }
  });

  // The desktop shapes with Debian's whole HarfBuzz; the page's is built small. Letters drawn
  // one by one (Arabic unjoined, Devanagari without its conjuncts and vowel signs) would change
  // most of a label's pixels, and right-to-left runs in the wrong order all of them.
  test("Arabic and Hindi are shaped in the page as on the desktop", async () => {
    for (const language of ["ar", "hi"]) {
      const data = dataFolder();
      const d = await desktop(data.dir, W, H, ["--language", language]);
      const { context, page, lines } = await open(browser, server.url, SHAPE,
        { locale: language });
      try {
        await firstFrame(page);
        await waitForLine(page, lines, /^fonts arrived/);
        await d.send({ cmd: "wait", seconds: SETTLE_S });
        await page.waitForTimeout(SETTLE_S * 1000);
        const [ours, theirs] = [await snap(page, `home-${language}`),
          await d.picture(`home-${language}.png`)];
        saveFile(`game/home-${language}-desktop.png`, theirs);
        for (const label of ["Canvas/Tagline", "Canvas/DailyButton"]) {
          const rect = await d.rectOf(label);
          const r = await compareImages(page, ours, theirs, TOLERANCE, rect);
          record(`${language} ${label} against the desktop`, r);
          assert.ok(r.differing <= 0.02, `${language} ${label}: ${JSON.stringify(r)}`);
        }
      } finally {
        await context.close();
        await d.finish();
        data.remove();
      }
    }
  });

  test("a language's faces are fetched for that language alone, and drawn once they arrive",
    async () => {
      for (const [locale, faces] of [["en", []], ["de", []],
        ["ar", ["NotoSansArabic-Bold.ttf", "NotoSansArabic-Regular.ttf"]],
        ["ja", ["NotoSansCJKjp-Bold.otf", "NotoSansCJKjp-Regular.otf"]]]) {
        const site = await serve(SITE);
        const { context, page, lines } = await open(browser, site.url, SHAPE, { locale });
        try {
          await firstFrame(page);
          if (faces.length) await waitForLine(page, lines, /^fonts arrived/);
          // A few frames more, for any later request.
          await page.waitForTimeout(500);
          const fetched = site.requests.map(([path]) => path).filter((p) => p.startsWith("/fonts/"))
            .map((p) => p.slice("/fonts/".length)).sort();
          assert.deepEqual(fetched, faces, locale);
          assert.deepEqual(lines.filter((l) => /no face has|pageerror/.test(l)), [], locale);
        } finally {
          await context.close();
          await site.stop();
        }
      }
    });

  test("the first frame on a slow phone network, beside the floor's", async () => {
    const floor = await serve(FLOOR);
    try {
      const runs = 3, game = [], bare = [];
      for (let i = 0; i < runs; ++i) {
        bare.push(await slowFirstFrame(browser, floor.url));
        game.push(await slowFirstFrame(browser, server.url));
      }
      const byTime = (a, b) => a.ms - b.ms;
      game.sort(byTime);
      bare.sort(byTime);
      const [g, f] = [median(game), median(bare)];
      // The goal is a first frame within 6 s; here it comes at about 4.95 s beside the floor's
      // 1.45 s. What the network carries is held exactly; the time, which a slower or busier
      // machine stretches, is recorded against the goal and held only against the floor of the
      // same run, loosely enough to catch a return of the 25 s start and not a busy runner.
      record("first frame on slow 4G", { profile: SLOW_4G, game: game.map((r) => r.ms),
        floor: bare.map((r) => r.ms), gameBytes: g.bytes, floorBytes: f.bytes,
        withinGoal: g.ms <= 6000, timesFloor: +(g.ms / f.ms).toFixed(2) });
      // About 840 kB, the shaping libraries (HarfBuzz and FriBidi) included.
      assert.ok(g.bytes <= 900 * 1000, `${g.bytes} bytes before the first frame`);
      assert.ok(g.ms <= 8 * f.ms, `the game's first frame at ${g.ms} ms, the floor's at ${f.ms}`);
    } finally {
      await floor.stop();
    }
  });
});

describe("a quiet main thread", () => {
  test("no task of the home screen's animation takes more than 50 ms on a slow phone",
    async () => {
      const { context, page } = await open(browser, server.url, SHAPE, {
        route: (p) => p.addInitScript(() => {
          window.longTasks = [];
          new PerformanceObserver((list) => {
            for (const e of list.getEntries())
              window.longTasks.push({ at: e.startTime, ms: e.duration });
          }).observe({ type: "longtask", buffered: true });
        }),
      });
      try {
        await firstFrame(page);
        await page.waitForFunction(() => window.tintaro.soundBatches === 2, null,
          { timeout: 60_000 });
        await page.waitForTimeout(SETTLE_S * 1000);
        const cdp = await context.newCDPSession(page);
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOW_4G.cpuSlowdown });
        const [from, shown] = await page.evaluate(() =>
          [performance.now(), window.tintaro.presents]);
        await page.waitForTimeout(3000);
        const [tasks, presents] = await page.evaluate((t) =>
          [window.longTasks.filter((e) => e.at >= t), window.tintaro.presents], from);
        record("long tasks while the home screen animates, CPU 4x slower",
          { tasks, frames: presents - shown });
        assert.ok(presents - shown > 30, "the home screen animates");
        assert.deepEqual(tasks, []);
      } finally {
        await context.close();
      }
    });
});

describe("measures", () => {
  test("download size of the game, as stored and as served", async () => {
    const files = ["index.html", "index.js", "index.wasm", "index.data", "art.json"];
    const sizes = downloadSizes(SITE, files);
    record("game download bytes", sizes);
    const served = await servedSizes(server.url, files);
    record("game download bytes as served", served);
    // Everything the first screen needs, as it travels, within 900 kB (the shaping libraries
    // included; another language's faces come after, 20 to 110 kB).
    assert.ok(served.total <= 900 * 1000, JSON.stringify(served));
    for (const f of files) assert.equal(served.files[f].encoding, "br", f);
  });

  test("first frame of the game and of the floor, in the same run", async () => {
    const floor = await serve(FLOOR);
    try {
      const floorTimes = await firstFrameTimes(browser, floor.url, 5);
      const gameTimes = await firstFrameTimes(browser, server.url, 5);
      const ratio = median(gameTimes) / median(floorTimes);
      record("first frame ms", { game: gameTimes, floor: floorTimes, ratio });
      assert.ok(gameTimes.every((t) => t > 0));
    } finally {
      await floor.stop();
    }
  });
});
