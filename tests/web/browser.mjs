// Debian's Chromium, headless, driven by playwright-core (which brings no browser of its own).
import { chromium } from "playwright-core";
import { existsSync } from "node:fs";

export const CHROMIUM = process.env.TINTARO_CHROMIUM || "/usr/bin/chromium";

export async function launch(extraArgs = []) {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`no Chromium at ${CHROMIUM}: run make web-test, which installs Debian's ` +
                    "chromium, or set TINTARO_CHROMIUM");
  }
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      // Root in a container has no user namespaces for Chromium's sandbox.
      "--no-sandbox",
      // No GPU here: WebGL runs on SwiftShader, as SDL's renderer needs it.
      "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
      ...extraArgs,
    ],
  });
}
