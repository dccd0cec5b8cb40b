// The phone's page in Debian's Chromium, driven by puppeteer-core, against
// `tessra --web` on 127.0.0.1 over copies of the sample databases:
//   - the page's #screen-text equals what `tessra-drive --marks` prints after
//     each key of the same script, pressed on the page's keypad; the
//     soft-key buttons carry the soft keys' labels;
//   - screenshots of #screen match the reference images (reference/*.png)
//     within a tolerance: the Catalogue, a menu, a message box, a dialog, a
//     list, and a form with colours at 1x, 2x and 3x; the canvas has a pixel
//     per device pixel, also after a zoom; the phone fits narrow and wide
//     windows;
//   - the token leaves the address; a wrong one gets a page saying what to
//     do, a tab without one says so;
//   - a page served from another port of 127.0.0.1 tries to use the phone
//     and cannot, and the cookies it plants do not lock the real tab out;
//   - a second tab finds the phone in use and looks inactive, takes it over,
//     the first is told;
//   - the keypad types letters by multi-tap in a text field, and text from
//     an input method is typed;
//   - a field edited with the computer's keyboard, Done, is in the file
//     (tsq dump), and one left in editing is committed on SIGTERM, which
//     ends the program with status 0;
//   - Back on the Catalogue ends the program, and "Start again" starts it;
//     the page reconnects by itself when the program comes back on the same
//     address, and tells a refusal from an end.
// Usage: node run.mjs BIN_DIR   (UPDATE_REFERENCES=1 writes the images anew)
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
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
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tessra-browser-"));
function freshHome(name) {
  const home = path.join(scratch, name, "home");
  const device = path.join(scratch, name, "device");
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(device, { recursive: true });
  for (const f of fs.readdirSync(bin)) if (f.endsWith(".tsq")) fs.copyFileSync(path.join(bin, f), path.join(home, f));
  return { home, device };
}
function tokenFile(name, token) {
  const file = path.join(scratch, name + ".token");
  fs.writeFileSync(file, token + "\n", { mode: 0o600 });
  return file;
}

// Starts the program; resolves with it and the address it printed.
const programs = [];
function startProgram({ home, device }, extra = []) {
  const child = spawn(path.join(bin, "tessra"), ["--web", "--home", home, "--device", device, "--locale", "en_US", ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  programs.push(child);
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("no address printed")), 10_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n");
      if (line.length > 1) {
        clearTimeout(timer);
        const url = line[0];
        resolve({ child, url, base: url.replace(/\?token=.*$/, ""), token: url.replace(/^.*\?token=/, "") });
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

// tessra-drive's screen, rows marked, after each key of a script: [start,
// key 1, ...].
function driverTrace(keys) {
  const { home } = freshHome("driver");
  const out = execFileSync(path.join(bin, "tessra-drive"), ["--home", home, "--trace", "--marks", "--keys", keys.join(" ")], {
    encoding: "utf8",
    timeout: 30_000,
  });
  return out.split(/^-- .* --\n/m).slice(1);
}

async function screenText(page) {
  return page.$eval("#screen-text", (e) => e.textContent);
}
async function waitFor(page, test, arg, ms = 5000) {
  try {
    await page.waitForFunction(test, { timeout: ms, polling: 100 }, arg);
    return true;
  } catch {
    return false;
  }
}
const waitForText = (page, expected, ms) =>
  waitFor(page, (t) => document.getElementById("screen-text").textContent === t, expected, ms);
const waitForMatch = (page, pattern, ms) =>
  waitFor(page, ([p, f]) => new RegExp(p, f).test(document.getElementById("screen-text").textContent),
          [pattern.source, pattern.flags], ms);
// The phone on again: its notice gone and the screen given. The last screen
// stays on the page while the phone is off, so the text alone proves nothing.
const waitForPhoneOn = (page, expected, ms) =>
  waitFor(
    page,
    (t) => document.getElementById("notice").hidden && document.getElementById("screen-text").textContent === t,
    expected, ms);
const waitForNotice = (page, text, ms) =>
  waitFor(
    page,
    (t) => !document.getElementById("notice").hidden && document.getElementById("notice-text").textContent.startsWith(t),
    text,
    ms,
  );
async function press(page, key) {
  await page.bringToFront();  // a tab in the background runs no frames
  await page.click(`#keypad button[data-key="${key}"]`);
}
async function pressAll(page, keys) {
  for (const key of keys) {
    await press(page, key);
    await pause(80);
  }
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

// Compares #screen with reference/NAME.png (or writes it), keeping a copy
// of what was seen beside the scratch files.
async function compareShot(browser, page, name) {
  const image = await (await page.$("#screen")).screenshot({ type: "png" });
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
  return image;
}

// One CSS pixel per screen pixel: a window just wide enough for the phone.
const natural = { width: 272, height: 800 };
async function newPage(browser, url, view = natural, scale = 1) {
  const page = await browser.newPage();
  await page.setViewport({ ...view, deviceScaleFactor: scale });
  page.on("pageerror", (e) => check(false, "no script error on the page: " + e.message));
  await page.goto(url);
  return page;
}
// The canvas holds one pixel per device pixel of its size on the page.
async function canvasIsSharp(page) {
  const [width, shown] = await page.$eval("#screen", (c) => [c.width, c.getBoundingClientRect().width * window.devicePixelRatio]);
  if (Math.abs(width - shown) <= 1) return true;
  console.log(`        the canvas is ${width} pixels wide, shown over ${shown}`);
  return false;
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none", "--force-color-profile=srgb"],
  timeout: 30_000,
});
try {
  // ---- The screen's text after each key, the soft keys, the screenshots ---
  const script = ["SoftRight", "Down", "Action", "SoftRight", "SoftRight", "Down", "Down", "Action", "SoftRight",
                  "Action", "Action", "Down", "Down"];
  const shots = { 0: "catalogue", 1: "menu", 3: "message-box", 8: "dialog", 10: "list", 11: "form-colours" };
  const trace = driverTrace(script);
  check(trace.length === script.length + 1, "tessra-drive traced every key");
  const program = await startProgram(freshHome("walk"));
  const page = await newPage(browser, program.url);
  const images = {};
  for (let step = 0; step <= script.length; step++) {
    if (step > 0) await press(page, script[step - 1]);
    const same = await waitForText(page, trace[step]);
    check(same, `#screen-text equals tessra-drive --marks after ${step} key(s)` + (step ? " (" + script[step - 1] + ")" : ""));
    if (!same) console.log("page:\n" + (await screenText(page)) + "driver:\n" + trace[step]);
    // The soft-key buttons say what the soft-key row says.
    const lastRow = trace[step].trimEnd().split("\n").at(-1).trim();
    const labels = await page.$$eval("#keypad .soft .label", (e) => e.map((x) => x.textContent));
    check(lastRow.startsWith(labels[0]) && lastRow.endsWith(labels[1]) && labels.every((l) => l.length > 1),
          `the soft-key buttons read ${JSON.stringify(labels)} as the row "${lastRow}" after ${step} key(s)`);
    if (shots[step] !== undefined) images[shots[step]] = await compareShot(browser, page, shots[step]);
  }
  const apart = await difference(browser, images.catalogue, images.menu);
  check(apart > tolerance, `the Catalogue and the menu differ in the comparison (${(apart * 100).toFixed(2)}%)`);
  check(await page.$eval("#screen-text", (e) => e.getAttribute("aria-live")) === "polite", "#screen-text is a live region");
  check((await screenText(page)).split("\n").some((l) => l.startsWith(">")), "#screen-text marks the focused row with '>'");
  const names = await page.$$eval("#keypad button[data-key]", (b) => b.map((x) => [x.dataset.key, x.getAttribute("aria-label")]));
  const wanted = ["SoftLeft", "SoftRight", "Back", "Up", "Down", "Left", "Right", "Action", "0", "1", "2", "3", "4", "5",
                  "6", "7", "8", "9", "*", "#"];
  check(wanted.every((k) => names.some(([key, label]) => key === k && label)), "a keypad button with a name for every key");
  check(names.some(([key, label]) => key === "SoftRight" && label === "Right soft key: Menu"), "the soft key's name says its label");

  // The token left the address; a reload still opens the phone.
  check(await page.evaluate(() => !location.href.includes("token") && history.length <= 2),
        "the address keeps no token, and the history no entry with one");
  await page.reload();
  check(await waitForText(page, trace[script.length]), "a reload of the token-free address shows the phone");

  // ---- Sharp at 2x and 3x, after a zoom, in narrow and wide windows -------
  await press(page, "Up");
  await press(page, "Up");
  check(await waitForText(page, trace[11]), "back on the form for the screenshots");
  for (const scale of [2, 3]) {
    await page.setViewport({ ...natural, deviceScaleFactor: scale });
    await page.reload();
    check(await waitForText(page, trace[11]), `the page at ${scale}x shows the form`);
    await pause(200);
    check(await canvasIsSharp(page), `the canvas has a pixel per device pixel at ${scale}x`);
    await compareShot(browser, page, "form-colours@" + scale + "x");
  }
  // A zoom changes the device pixel ratio and the window's width at once.
  await page.setViewport({ width: natural.width * 2, height: natural.height * 2, deviceScaleFactor: 1 });
  await page.setViewport({ ...natural, deviceScaleFactor: 2 });
  await pause(300);
  check(await canvasIsSharp(page), "the canvas is drawn anew, sharp, after a zoom");
  for (const [width, height] of [[200, 700], [150, 500], [1200, 1000]]) {
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    await pause(300);
    const box = await page.$eval("#phone", (e) => {
      const r = e.getBoundingClientRect();
      const keys = document.getElementById("keypad").getBoundingClientRect();
      return { left: r.left, right: r.right, bottom: keys.bottom, screen: document.getElementById("screen").getBoundingClientRect().width };
    });
    check(box.left >= 0 && box.right <= width, `the phone fits a window ${width} wide (${box.left}..${box.right})`);
    if (width > 500)
      check(box.screen > 240 && box.bottom <= height, `a large window shows the phone larger and whole (${box.screen} wide)`);
    check(await canvasIsSharp(page), `the canvas is sharp at ${width}x${height}`);
  }
  await page.setViewport({ ...natural, deviceScaleFactor: 1 });

  // ---- A wrong token, no token -------------------------------------------
  {
    const wrong = await browser.newPage();
    const answer = await wrong.goto(program.base + "?token=0123456789abcdef0123456789abcdef");
    const text = await wrong.evaluate(() => document.body.innerText);
    check(answer.status() === 403 && /Open the whole address Tessra printed/.test(text),
          "a wrong token gets 403 and a page saying what to do");
    await wrong.close();
    const context = await browser.createBrowserContext();
    const bare = await context.newPage();
    await bare.goto(program.base);
    check(await waitForNotice(bare, "This tab has no key to the phone"), "a tab without the token says how to get one");
    await context.close();
  }

  // ---- A page of another port of 127.0.0.1 tries to use the phone --------
  {
    const port = new URL(program.base).port;
    const seen = [];
    const attack = http.createServer((request, response) => {
      seen.push(request.headers.cookie || "");
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(`<!doctype html><title>Another page</title><script>
        window.results = { opened: 0, messages: [], closed: 0 };
        for (const name of ["tessra-${port}", "tessra", "token"])
          document.cookie = name + "=planted; path=/";
        for (const target of ["/ws", "/ws?token=", "/ws?token=planted"]) {
          const ws = new WebSocket("ws://127.0.0.1:${port}" + target);
          ws.onopen = () => {
            window.results.opened++;
            for (const m of [{ type: "hello", token: "planted" }, { type: "takeover" }, { type: "key", key: "Down" }])
              ws.send(JSON.stringify(m));
          };
          ws.onmessage = (e) => window.results.messages.push(e.data);
          ws.onclose = () => window.results.closed++;
        }
        fetch("http://127.0.0.1:${port}/?token=planted", { mode: "no-cors", credentials: "include" }).catch(() => {});
      </script>`);
    });
    await new Promise((ok) => attack.listen(0, "127.0.0.1", ok));
    const owner = page;  // holds the phone, on the form
    const other = await browser.newPage();
    await other.goto(`http://127.0.0.1:${attack.address().port}/`);
    const settled = await waitFor(other, () => window.results.closed === 3, null, 5000);
    const results = await other.evaluate(() => window.results);
    check(settled && results.opened === 0 && results.messages.length === 0,
          "another port's page gets no socket to the phone: " + JSON.stringify(results));
    await owner.bringToFront();
    await pause(300);
    check((await screenText(owner)) === trace[11], "the phone's screen is as the real tab left it");
    check(seen.length > 0 && seen.every((c) => !c.includes(program.token)), "the other port's server never receives the token");
    // The cookies it planted for 127.0.0.1 do not keep the real tab out.
    await owner.reload();
    check(await waitForText(owner, trace[11]), "after the planted cookies the real tab still opens the phone");
    await press(owner, "Down");
    check(await waitForText(owner, trace[12]), "and its keys act");
    await other.close();
    attack.close();
  }

  // ---- One phone: a second tab, a takeover ---------------------------------
  await pressAll(page, ["Down"]);
  check(await waitForText(page, trace[script.length]), "the first tab is back where the walk ended");
  const second = await newPage(browser, program.url);
  check(await waitForNotice(second, "The phone is in use in another tab"), "a second tab says the phone is in use");
  const looks = async (p) => p.evaluate(() => document.body.classList.contains("inactive") &&
    Number(getComputedStyle(document.getElementById("screen")).opacity) < 1);
  check(await looks(second), "the tab that does not own the phone looks inactive");
  check(!(await looks(page)), "the owning tab does not");
  await second.click("#takeover");
  check(await waitForText(second, trace[script.length]), "after the takeover the second tab shows the screen");
  check(await waitForNotice(page, "The phone was taken over in another tab"), "the first tab says it was taken over");
  check((await looks(page)) && !(await looks(second)), "now the first tab looks inactive, the second not");
  await press(page, "Up");  // not this tab's phone any more
  await press(second, "Down");
  const afterDown = driverTrace([...script, "Down"]).at(-1);
  check(await waitForText(second, afterDown), "the new owner's key acts, the old owner's does not");
  await second.close();
  await page.close();
  program.child.kill("SIGTERM");
  check((await exitOf(program.child, 10_000)) === 0, "SIGTERM ends the program with status 0");

  // ---- Letters by multi-tap, text from an input method; SIGTERM commits ---
  const folders = freshHome("edit");
  const editing = await startProgram(folders);
  const edit = await newPage(browser, editing.url);
  const editTrace = driverTrace(["Action", "Action", "SoftRight", "4", "Down", "\"555 0101\"", "SoftLeft"]);
  check(await waitForText(edit, editTrace[0]), "a fresh program shows the Catalogue");
  await pressAll(edit, ["Action", "Action", "SoftRight", "4"]);
  check(await waitForText(edit, editTrace[4]), "Edit from the keypad's menu");
  check(await edit.$eval("#keypad", (k) => k.classList.contains("text-entry")), "in a text field the keypad shows its letters");
  // Name: 2 2 (b), a pause; 4 4 4 (i) then 3 (d) at once, a pause; * for
  // capitals, 5 (J).
  await pressAll(edit, ["2", "2"]);
  check(await waitForMatch(edit, /^>Name {6}b *$/m, 3000), "2, 2 and a pause type \"b\"");
  await pressAll(edit, ["4", "4", "4", "3", "*", "5"]);
  check(await waitForMatch(edit, /^>Name {6}bidJ *$/m, 3000), "4, 4, 4 type \"i\", 3 commits it and begins \"d\"; * gives capitals");
  await pressAll(edit, ["*"]);
  // Text that comes without keys: an input method's commit, a composition.
  await edit.keyboard.sendCharacter("é");
  const session = await edit.createCDPSession();
  await session.send("Input.imeSetComposition", { text: "か", selectionStart: 1, selectionEnd: 1 });
  await session.send("Input.insertText", { text: "か" });
  await session.send("Input.insertText", { text: "😀" });
  check(await waitForMatch(edit, /^>Name {6}bidJéか😀 *$/m, 3000), "text from an input method and an emoji picker is typed once");
  await edit.keyboard.press("ArrowDown");
  check(await waitForMatch(edit, /^>Mobile/m), "the Down arrow moves to the next field");
  await edit.keyboard.type("555 0101");
  check(await waitForMatch(edit, /^>Mobile {4}555 0101/m), "typed on the computer's keyboard");
  await edit.keyboard.press("F1");
  check(await waitForMatch(edit, /^ Dial {28}/m), "F1 is Done");
  // Once more, and left in editing.
  await pressAll(edit, ["SoftRight", "4"]);
  await edit.keyboard.press("ArrowDown");  // from Mobile, where the edit left the focus
  await edit.keyboard.type("777");
  check(await waitForMatch(edit, /Work +777/), "a second field typed");
  editing.child.kill("SIGTERM");
  check((await exitOf(editing.child, 10_000)) === 0, "SIGTERM in the middle of an edit ends with status 0");
  check(await waitForNotice(edit, "The phone is off"), "the page says the phone is off");
  const dump = execFileSync(path.join(bin, "tsq"), ["dump", path.join(folders.home, "Contacts.tsq")], { encoding: "utf8" });
  check(/Name="bidJéか😀"/.test(dump), "the name typed by multi-tap and input method is in the file");
  check(/Mobile="555 0101"/.test(dump), "the field edited and Done is in the file");
  check(/Work="777"/.test(dump), "the field being edited at SIGTERM is committed");
  await edit.close();

  // ---- The end of the program, a start again, a program back, a refusal --
  {
    const folders2 = freshHome("again");
    const secret = "again-and-again-0123456789";
    const tokens = tokenFile("again", secret);
    const first = await startProgram(folders2, ["--token-file", tokens]);
    const port = new URL(first.base).port;
    const tab = await newPage(browser, first.url);
    check(await waitForText(tab, trace[0]), "a program started with --token-file shows the Catalogue");
    await press(tab, "Back");
    check(await waitForNotice(tab, "Tessra has ended"), "Back on the Catalogue: the page says Tessra has ended");
    check(await tab.$eval("#start-again", (b) => !b.hidden && b.textContent === "Start again"), "with a Start again button");
    await tab.click("#start-again");
    check(await waitForPhoneOn(tab, trace[0]), "Start again shows the Catalogue anew, the notice gone");
    first.child.kill("SIGTERM");
    check((await exitOf(first.child, 10_000)) === 0, "SIGTERM ends the server");
    check(await waitForNotice(tab, "The phone is off"), "the page says the phone is off");
    const back = await startProgram(folders2, ["--port", port, "--token-file", tokens]);
    check(await waitForPhoneOn(tab, trace[0], 12_000), "the page connects again by itself when the program is back");
    back.child.kill("SIGTERM");
    await exitOf(back.child, 10_000);
    const other = await startProgram(folders2, ["--port", port]);  // a fresh token
    check(await waitForNotice(tab, "Tessra refused this tab", 12_000), "a program with another token: the page says refused");
    other.child.kill("SIGTERM");
    await exitOf(other.child, 10_000);
    await tab.close();
  }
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
