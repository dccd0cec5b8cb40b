// The phone's page in Debian's Chromium, driven by puppeteer-core, against
// `tessra --web` on 127.0.0.1 over copies of the sample databases:
//   - the page's #screen-text equals what tessra-drive prints after each key
//     of the same script, pressed on the page's keypad;
//   - screenshots of #screen match the reference images (reference/*.png)
//     within a tolerance: the Catalogue, a menu, a message box, a dialog, a
//     list and a form with colours;
//   - a second tab finds the phone in use, takes it over, the first is told;
//   - a field edited with the computer's keyboard, Done, is in the file
//     (tsq dump), and one left in editing is committed on SIGTERM, which
//     ends the program with status 0.
// Usage: node run.mjs BIN_DIR   (UPDATE_REFERENCES=1 writes the images anew)
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const bin = path.resolve(process.argv[2] || "build/dev/bin");
const here = path.dirname(new URL(import.meta.url).pathname);
const referenceDir = path.join(here, "reference");
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const update = process.env.UPDATE_REFERENCES === "1";
// Differing pixels allowed (a channel off by more than 64), as a fraction.
const tolerance = 0.005;

// Nothing here may run for ever.
setTimeout(() => {
  console.error("browser tests: timed out");
  process.exit(3);
}, 240_000).unref();

let failures = 0;
function check(ok, what) {
  console.log((ok ? "ok     " : "FAILED ") + what);
  if (!ok) failures++;
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tessra-browser-"));
function freshHome(name) {
  const home = path.join(scratch, name, "home");
  const device = path.join(scratch, name, "device");
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(device, { recursive: true });
  for (const f of fs.readdirSync(bin)) if (f.endsWith(".tsq")) fs.copyFileSync(path.join(bin, f), path.join(home, f));
  return { home, device };
}

// Starts the program; resolves with it and the address it printed.
function startProgram({ home, device }) {
  const child = spawn(path.join(bin, "tessra"), ["--web", "--home", home, "--device", device, "--locale", "en_US"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("no address printed")), 10_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n");
      if (line.length > 1) {
        clearTimeout(timer);
        resolve({ child, url: line[0] });
      }
    });
    child.on("exit", (code) => reject(new Error("tessra ended with " + code)));
  });
}

function exitOf(child, ms) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve("killed after " + ms + " ms");
    }, ms);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    });
  });
}

// tessra-drive's screen after each key of a script: [start, key 1, ...].
function driverTrace(keys) {
  const { home } = freshHome("driver");
  const out = execFileSync(path.join(bin, "tessra-drive"), ["--home", home, "--trace", "--keys", keys.join(" ")], {
    encoding: "utf8",
    timeout: 30_000,
  });
  return out.split(/^-- .* --\n/m).slice(1);
}

async function screenText(page) {
  return page.$eval("#screen-text", (e) => e.textContent);
}
async function waitForText(page, expected, ms = 5000) {
  try {
    await page.waitForFunction((t) => document.getElementById("screen-text").textContent === t, { timeout: ms, polling: 100 }, expected);
    return true;
  } catch {
    return false;
  }
}
async function waitForNotice(page, text, ms = 5000) {
  try {
    await page.waitForFunction(
      (t) => !document.getElementById("notice").hidden && document.getElementById("notice-text").textContent === t,
      { timeout: ms, polling: 100 },
      text,
    );
    return true;
  } catch {
    return false;
  }
}
async function press(page, key) {
  await page.bringToFront();  // a tab in the background runs no frames
  await page.click(`#keypad button[data-key="${key}"]`);
}

// The fraction of pixels that differ between two PNG images (1 for
// different sizes), measured in a blank page of the same browser.
async function difference(browser, a, b) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(
      async (x, y) => {
        const load = (src) =>
          new Promise((ok, fail) => {
            const image = new Image();
            image.onload = () => ok(image);
            image.onerror = fail;
            image.src = "data:image/png;base64," + src;
          });
        const [p, q] = await Promise.all([load(x), load(y)]);
        if (p.width !== q.width || p.height !== q.height) return 1;
        const pixels = (image) => {
          const c = document.createElement("canvas");
          c.width = image.width;
          c.height = image.height;
          const g = c.getContext("2d");
          g.drawImage(image, 0, 0);
          return g.getImageData(0, 0, c.width, c.height).data;
        };
        const d1 = pixels(p), d2 = pixels(q);
        let bad = 0;
        for (let i = 0; i < d1.length; i += 4)
          if (Math.abs(d1[i] - d2[i]) > 64 || Math.abs(d1[i + 1] - d2[i + 1]) > 64 || Math.abs(d1[i + 2] - d2[i + 2]) > 64)
            bad++;
        return bad / (d1.length / 4);
      },
      a.toString("base64"),
      b.toString("base64"),
    );
  } finally {
    await page.close();
  }
}

async function newPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 480, height: 900, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => check(false, "no script error on the page: " + e.message));
  await page.goto(url);
  return page;
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none", "--force-color-profile=srgb"],
  timeout: 30_000,
});
const programs = [];
try {
  // ---- The screen's text after each key, and the screenshots --------------
  const script = ["SoftRight", "Down", "Action", "SoftRight", "SoftRight", "Down", "Down", "Action", "SoftRight",
                  "Action", "Action", "Down", "Down"];
  const shots = { 0: "catalogue", 1: "menu", 3: "message-box", 8: "dialog", 10: "list", 11: "form-colours" };
  const trace = driverTrace(script);
  check(trace.length === script.length + 1, "tessra-drive traced every key");
  const program = await startProgram(freshHome("walk"));
  programs.push(program.child);
  const page = await newPage(browser, program.url);
  const images = {};
  for (let step = 0; step <= script.length; step++) {
    if (step > 0) await press(page, script[step - 1]);
    const same = await waitForText(page, trace[step]);
    check(same, `#screen-text equals tessra-drive's screen after ${step} key(s)` + (step ? " (" + script[step - 1] + ")" : ""));
    if (!same) console.log("page:\n" + (await screenText(page)) + "driver:\n" + trace[step]);
    if (shots[step] !== undefined) {
      const name = shots[step];
      const image = await (await page.$("#screen")).screenshot({ type: "png" });
      images[name] = image;
      fs.writeFileSync(path.join(scratch, name + ".png"), image);
      const reference = path.join(referenceDir, name + ".png");
      if (update || !fs.existsSync(reference)) {
        fs.mkdirSync(referenceDir, { recursive: true });
        fs.writeFileSync(reference, image);
        console.log("wrote   " + reference);
      } else {
        const d = await difference(browser, image, fs.readFileSync(reference));
        check(d <= tolerance, `screenshot ${name} matches reference/${name}.png (${(d * 100).toFixed(2)}% differ)`);
      }
    }
  }
  // The comparison tells screens apart.
  const apart = await difference(browser, images.catalogue, images.menu);
  check(apart > tolerance, `the Catalogue and the menu differ in the comparison (${(apart * 100).toFixed(2)}%)`);
  check(await page.$eval("#screen-text", (e) => e.getAttribute("aria-live")) === "polite", "#screen-text is a live region");
  const names = await page.$$eval("#keypad button[data-key]", (b) => b.map((x) => [x.dataset.key, x.getAttribute("aria-label")]));
  const wanted = ["SoftLeft", "SoftRight", "Back", "Up", "Down", "Left", "Right", "Action", "0", "1", "2", "3", "4", "5",
                  "6", "7", "8", "9", "*", "#"];
  check(wanted.every((k) => names.some(([key, label]) => key === k && label)), "a keypad button with a name for every key");

  // ---- One phone: a second tab, a takeover ---------------------------------
  const second = await newPage(browser, program.url);
  check(await waitForNotice(second, "The phone is in use in another tab"), "a second tab says the phone is in use");
  await second.click("#takeover");
  check(await waitForText(second, trace[script.length]), "after the takeover the second tab shows the screen");
  check(await waitForNotice(page, "The phone was taken over in another tab"), "the first tab says it was taken over");
  await press(page, "Up");  // not this tab's phone any more
  await press(second, "Down");
  const afterDown = driverTrace([...script, "Down"]).at(-1);
  check(await waitForText(second, afterDown), "the new owner's key acts, the old owner's does not");
  await second.close();
  await page.close();
  program.child.kill("SIGTERM");
  check((await exitOf(program.child, 10_000)) === 0, "SIGTERM ends the program with status 0");

  // ---- Editing with the keyboard; SIGTERM commits ------------------------
  const folders = freshHome("edit");
  const editing = await startProgram(folders);
  programs.push(editing.child);
  const edit = await newPage(browser, editing.url);
  await waitForText(edit, trace[0]);
  for (const key of ["Action", "Action", "SoftRight", "4"]) {
    await press(edit, key);
    await new Promise((r) => setTimeout(r, 100));
  }
  const editTrace = driverTrace(["Action", "Action", "SoftRight", "4", "Down", "\"555 0101\"", "SoftLeft"]);
  check(await waitForText(edit, editTrace[4]), "Edit from the keypad's menu");
  await edit.keyboard.press("ArrowDown");
  check(await waitForText(edit, editTrace[5]), "the Down arrow moves to the next field");
  await edit.keyboard.type("555 0101");
  check(await waitForText(edit, editTrace[13]), "typed on the computer's keyboard");
  await edit.keyboard.press("F1");
  check(await waitForText(edit, editTrace[14]), "F1 is Done");
  // Once more, and left in editing.
  for (const key of ["SoftRight", "4"]) {
    await press(edit, key);
    await new Promise((r) => setTimeout(r, 100));
  }
  await edit.keyboard.press("ArrowDown");  // from Mobile, where the edit left the focus
  await edit.keyboard.type("777");
  try {
    await edit.waitForFunction(() => /Work +777/.test(document.getElementById("screen-text").textContent), { timeout: 5000, polling: 100 });
    check(true, "a second field typed");
  } catch {
    check(false, "a second field typed");
  }
  editing.child.kill("SIGTERM");
  check((await exitOf(editing.child, 10_000)) === 0, "SIGTERM in the middle of an edit ends with status 0");
  check(await waitForNotice(edit, "The phone is off: the program has ended or stopped serving"), "the page says the phone is off");
  const dump = execFileSync(path.join(bin, "tsq"), ["dump", path.join(folders.home, "Contacts.tsq")], { encoding: "utf8" });
  check(/Mobile="555 0101"/.test(dump), "the field edited and Done is in the file");
  check(/Work="777"/.test(dump), "the field being edited at SIGTERM is committed");
} catch (error) {
  check(false, "ran to the end: " + error.message);
} finally {
  for (const child of programs) if (child.exitCode === null) child.kill("SIGKILL");
  await browser.close();
}
if (failures === 0) fs.rmSync(scratch, { recursive: true, force: true });
else console.log("screenshots and files kept in " + scratch);
console.log(failures === 0 ? "browser tests passed" : failures + " browser test(s) failed");
process.exit(failures === 0 ? 0 : 1);
