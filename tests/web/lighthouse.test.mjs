// Lighthouse (tests/web/package.json) audits the served game in Debian's Chromium, with its
// mobile profile: a mid-range phone on slow 4G, the CPU four times slower. The report is kept
// under build/web-test (lighthouse.html, lighthouse.json) and the scores recorded.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import lighthouse from "lighthouse";
import { launch as launchChrome } from "chrome-launcher";
import { CHROMIUM } from "./browser.mjs";
import { WEB_BUILD, record, saveFile, serve } from "./harness.mjs";

const SITE = join(WEB_BUILD, "game");
// What each category must reach: the audit's own marks for a good page. Performance scores 0.98
// to 1.0 here (total blocking time 50 to 130 ms: the program's start and its first frame are
// the only tasks over 50 ms on the simulated slow CPU), so 0.9 leaves room for a busy machine
// and still catches a long task come back (the music made on the page's thread scored 0.75).
const FLOORS = { accessibility: 0.95, "best-practices": 0.95, seo: 0.95, performance: 0.9 };
const METRICS = ["first-contentful-paint", "largest-contentful-paint", "cumulative-layout-shift",
  "speed-index"];

let chrome, server;

before(async () => {
  assert.ok(existsSync(join(SITE, "index.html")), `no page in ${SITE}: run make web-test`);
  server = await serve(SITE);
  chrome = await launchChrome({
    chromePath: CHROMIUM,
    chromeFlags: ["--headless=new", "--no-sandbox", "--use-angle=swiftshader",
      "--enable-unsafe-swiftshader"],
    logLevel: "error",
  });
});
after(async () => {
  await chrome?.kill();
  await server?.stop();
});

describe("Lighthouse", () => {
  test("the game's page meets the audits' marks on a phone", async () => {
    const result = await lighthouse(server.url, {
      port: chrome.port, output: ["html", "json"], logLevel: "error",
      onlyCategories: Object.keys(FLOORS),
    });
    const [html, json] = result.report;
    saveFile("lighthouse.html", html);
    saveFile("lighthouse.json", json);
    const lhr = result.lhr;
    assert.equal(lhr.configSettings.formFactor, "mobile");
    assert.equal(lhr.runtimeError, undefined, JSON.stringify(lhr.runtimeError));
    const scores = Object.fromEntries(Object.keys(FLOORS).map((c) => [c, lhr.categories[c].score]));
    const failing = (category) => Object.values(lhr.audits)
      .filter((a) => a.score !== null && a.score < 1 &&
        lhr.categories[category].auditRefs.some((r) => r.id === a.id && r.weight > 0))
      .map((a) => `${a.id} ${a.score} ${a.displayValue || ""}`.trim());
    const metrics = Object.fromEntries(["first-contentful-paint", "largest-contentful-paint",
      "total-blocking-time", "cumulative-layout-shift", "speed-index", "interactive"]
      .map((id) => [id, lhr.audits[id]?.numericValue]));
    record("lighthouse", { scores, metrics,
      below: Object.fromEntries(Object.keys(FLOORS).map((c) => [c, failing(c)])) });
    for (const id of METRICS)
      assert.ok(lhr.audits[id].score >= 0.9, `${id}: ${lhr.audits[id].displayValue}`);
    for (const [category, floor] of Object.entries(FLOORS))
      assert.ok(scores[category] >= floor,
        `${category} ${scores[category]} < ${floor}: ${failing(category).join("; ")}`);
  });
});
