// Renders web/icons/icon.svg into the PNG sizes the web app manifest and home screens ask for.
// Run after editing the SVG: node tests/web/render-icons.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { launch } from "./browser.mjs";

const icons = fileURLToPath(new URL("../../web/icons/", import.meta.url));
const svg = readFileSync(icons + "icon.svg", "utf8");
const browser = await launch();
try {
  for (const size of [192, 512]) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    await page.setContent(`<style>html,body{margin:0}</style>` +
      `<img src="data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}" ` +
      `width="${size}" height="${size}" style="display:block">`);
    await page.waitForFunction(() => document.images[0].complete);
    writeFileSync(`${icons}icon-${size}.png`, await page.screenshot({ type: "png" }));
    await page.close();
  }
} finally {
  await browser.close();
}
