// The desktop game, headless (the automation protocol), as the measure of the browser's: where
// its controls are on a screen of the page's size, and its pictures of the same states.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { ROOT, PATIENCE_MS } from "./harness.mjs";

export const HOST_GAME = process.env.TINTARO_HOST_GAME || join(ROOT, "build/web-host/app/tintaro");

// A data folder for sessions that follow each other, as the page's reloads do.
export function dataFolder() {
  const dir = mkdtempSync(join(tmpdir(), "tintaro-desktop-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// One headless session at WIDTH×HEIGHT pixels (ARGS: more start options). send() answers each
// command in order and throws on an answer that is not ok.
export async function desktop(dataDir, width, height, args = []) {
  if (!existsSync(HOST_GAME)) throw new Error(`no desktop game at ${HOST_GAME}: run make web-test`);
  const child = spawn(HOST_GAME, ["--headless", "--data-dir", dataDir, "--seed", "1",
    "--size", `${width}x${height}`, ...args], { stdio: ["pipe", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const answers = createInterface({ input: child.stdout });
  const waiting = [];
  answers.on("line", (line) => waiting.shift()?.resolve(JSON.parse(line)));
  child.on("exit", (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`the desktop game ended (${code}): ${errors}`));
  });
  const send = (cmd) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no answer to " + JSON.stringify(cmd))),
      PATIENCE_MS);
    waiting.push({
      resolve: (a) => {
        clearTimeout(timer);
        if (!a.ok) reject(new Error(JSON.stringify(cmd) + ": " + a.error));
        else resolve(a);
      },
      reject,
    });
    child.stdin.write(JSON.stringify(cmd) + "\n");
  });
  // A control's screen rectangle, by its node path or by the operation it is bound to.
  const rectOf = async (path) => (await send({ cmd: "tree", path })).roots[0].rect;
  const rectOfOp = async (op) => {
    const found = [];
    const walk = (n) => {
      if (n.visible && n.rect && n.components.some((c) => c.type === "Button" && c.op === op))
        found.push(n.rect);
      n.children.forEach(walk);
    };
    (await send({ cmd: "tree" })).roots.forEach(walk);
    if (found.length !== 1) throw new Error(`${found.length} visible controls for ${op}`);
    return found[0];
  };
  const picture = async (name) => {
    const path = join(dataDir, name);
    await send({ cmd: "screenshot", path });
    return readFileSync(path);
  };
  const finish = async () => {
    child.stdin.end();
    if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
  };
  return { send, rectOf, rectOfOp, picture, finish };
}

export const centre = ([x, y, w, h]) => [x + w / 2, y + h / 2];
