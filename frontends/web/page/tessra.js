// The phone's page: draws the screens the program pushes and sends it keys.
//
// The secret token comes with the address Tessra prints. It is kept in this
// tab's sessionStorage (bound to this origin: no other port or site sees
// it, unlike a cookie) and the tab moves to the token-free address, so that
// the history keeps no token. The socket names it in its first message.
"use strict";
(() => {
  const storageKey = "tessra-token";
  const params = new URLSearchParams(location.search);
  let token = null;
  if (params.has("token")) {
    const given = params.get("token");
    let stored = false;
    try {
      sessionStorage.setItem(storageKey, given);
      stored = sessionStorage.getItem(storageKey) === given;
    } catch {
      stored = false;
    }
    if (stored) {
      location.replace(location.pathname);
      return;
    }
    token = given;  // no storage: this page alone keeps it
    history.replaceState(null, "", location.pathname);
  } else {
    try {
      token = sessionStorage.getItem(storageKey);
    } catch {
      token = null;
    }
  }

  const canvas = document.getElementById("screen");
  const screenText = document.getElementById("screen-text");
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");
  const noticeNote = document.getElementById("notice-note");
  const takeover = document.getElementById("takeover");
  const startAgain = document.getElementById("start-again");
  const typing = document.getElementById("typing");
  const keypad = document.getElementById("keypad");
  const multitapBox = document.getElementById("multitap");
  const softButtons = {
    SoftLeft: keypad.querySelector('[data-key="SoftLeft"]'),
    SoftRight: keypad.querySelector('[data-key="SoftRight"]'),
  };

  // "connecting", "on" (the program runs), "ended" (it ended; the server
  // waits for a start), "off" (no server: reconnecting), "refused" (the
  // server does not know this tab's token) or "nokey" (no token at all).
  let phase = "connecting";
  let owner = false;
  let socket = null;
  let screen = null;  // the last screen, to draw again at another size
  let devicePixels = 0;  // the canvas's width in device pixels, when known
  let reconnectDelay = 1000;
  let reconnectTimer = 0;

  function showNotice(text, button, note) {
    noticeText.textContent = text;
    noticeNote.textContent = note || "";
    noticeNote.hidden = !note;
    takeover.hidden = button !== takeover;
    startAgain.hidden = button !== startAgain;
    notice.hidden = false;
  }
  function hideNotice() { notice.hidden = true; }
  function updateLook() {
    document.body.classList.toggle("inactive", !(owner && phase === "on"));
    keypad.classList.toggle("text-entry", Boolean(screen && screen.textEntry) && owner && phase === "on");
    keypad.classList.toggle("capitals", capitals);
  }

  // ---- Size: the phone fits the window, and is never cut off --------------
  function keyHeight(phoneWidth) { return Math.min(48, Math.max(28, phoneWidth * 0.12)); }
  function layout() {
    const width = screen ? screen.width : 240, height = screen ? screen.height : 320;
    const roomX = document.documentElement.clientWidth - 16;
    const roomY = window.innerHeight - 16;
    const tall = (s) => s * height + 16 + 12 + 7 * keyHeight(s * width + 16) + 6 * 6;
    // As wide as the window lets it, then as tall; never wider than the
    // window, and not shrunk below its own size for the height (the page
    // scrolls then).
    let scale = Math.max(0.1, (roomX - 16) / width);
    if (tall(scale) > roomY) {
      let low = Math.min(scale, 1), high = scale;
      if (tall(low) <= roomY) {
        for (let i = 0; i < 20; i++) {
          const middle = (low + high) / 2;
          if (tall(middle) <= roomY) low = middle;
          else high = middle;
        }
      }
      scale = low;
    }
    scale = Math.min(scale, 4);
    const phoneWidth = scale * width + 16;
    document.documentElement.style.setProperty("--phone", phoneWidth + "px");
    document.documentElement.style.setProperty("--key", keyHeight(phoneWidth) + "px");
  }

  // ---- Drawing ------------------------------------------------------------
  // Frame characters drawn as lines: [left, right, up, down] arms.
  const frames = {
    0x2500: [1, 1, 0, 0], 0x2502: [0, 0, 1, 1], 0x250C: [0, 1, 0, 1], 0x2510: [1, 0, 0, 1],
    0x2514: [0, 1, 1, 0], 0x2518: [1, 0, 1, 0], 0x251C: [0, 1, 1, 1], 0x2524: [1, 0, 1, 1],
    0x252C: [1, 1, 0, 1], 0x2534: [1, 1, 1, 0], 0x253C: [1, 1, 1, 1],
  };
  const face = "\"DejaVu Sans Condensed\", \"Liberation Sans Narrow\", \"Arial Narrow\", sans-serif";
  const chromeMargin = 3;  // screen pixels between the edge and the title or a soft key's label

  function draw() {
    const s = screen;
    if (!s) return;
    // The canvas holds one pixel per device pixel at the size shown, so
    // that it stays sharp at any zoom.
    const ratio = window.devicePixelRatio || 1;
    const shownWidth = canvas.getBoundingClientRect().width || s.width;
    const estimate = Math.round(shownWidth * ratio);
    const pixelsX = Math.max(1, Math.abs(devicePixels - estimate) <= 1 ? devicePixels : estimate);
    const pixelsY = Math.max(1, Math.round(pixelsX * s.height / s.width));
    if (canvas.width !== pixelsX || canvas.height !== pixelsY) {
      canvas.width = pixelsX;
      canvas.height = pixelsY;
    }
    const k = pixelsX / s.width;  // device pixels per screen pixel
    const g = canvas.getContext("2d");
    // Fills go on whole device pixels, so that neighbours meet without a
    // seam and a field's colour ends where its shape does.
    const px = (v) => Math.round(v * k);
    const fill = (x, y, w, h) => g.fillRect(px(x), px(y), px(x + w) - px(x), px(y + h) - px(y));
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.globalCompositeOperation = "source-over";
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, pixelsX, pixelsY);
    for (const [x, y, w, h, colour] of s.rects) {
      g.fillStyle = colour;
      fill(x, y, w, h);
    }

    // Texts with the font's own advances and kerning. One squeezed only
    // when it would run into the next thing on its row.
    // The title and soft-key rows: inverse from edge to edge, at the top
    // and reaching the bottom.
    const chromeRows = new Set([0]);
    for (const [x, y, w, h] of s.inverted) if (x === 0 && w >= s.width && y + h >= s.height) chromeRows.add(y);
    const starts = new Map();  // row -> the x where something starts
    const note = (y, x) => { if (!starts.has(y)) starts.set(y, []); starts.get(y).push(x); };
    for (const [x, y] of s.texts) note(y, x);
    for (const [x, y] of s.boxes) note(y, x);
    g.setTransform(k, 0, 0, k, 0, 0);
    g.textBaseline = "middle";
    for (const [x, y, w, h, text, colour, size, bold] of s.texts) {
      g.font = (bold ? "bold " : "") + Math.max(6, Math.round(size * 0.9)) + "px " + face;
      g.fillStyle = colour;
      const chrome = chromeRows.has(y);
      const next = Math.min(s.width, ...starts.get(y).filter((v) => v > x));
      const natural = g.measureText(text).width;
      if (chrome && y !== 0 && text === s.softRight && x + w >= s.width - 1) {
        g.textAlign = "right";
        g.fillText(text, s.width - chromeMargin, y + h / 2, s.width - 2 * chromeMargin);
        g.textAlign = "start";
        continue;
      }
      // The label of a check box or button stands in the middle of the
      // control's own shape (a button's across it too), where its fill is.
      const control = (s.marks || []).find(
        (m) => m[4] !== "s" && m[1] === y && m[8] > 0 && m[6] <= x && x + w <= m[6] + m[8]);
      const middle = control ? control[7] + control[9] / 2 : y + h / 2;
      if (control && control[4] === "b") {
        g.textAlign = "center";
        g.fillText(text, control[6] + control[8] / 2, middle, Math.max(w, control[8] - 6));
        g.textAlign = "start";
        continue;
      }
      const left = chrome && x === 0 ? chromeMargin : x;
      const room = Math.max(w, next - left - 1);
      if (natural <= room) g.fillText(text, left, middle);
      else g.fillText(text, left, middle, room);
    }
    for (const [x, y, w, h, ch, colour] of s.boxes) {
      const arms = frames[ch];
      g.fillStyle = colour;
      if (!arms) {
        g.font = "13px \"DejaVu Sans Mono\", monospace";
        g.fillText(String.fromCharCode(ch), x, y + h / 2, w);
        continue;
      }
      // Lines of whole device pixels through the cell's middle.
      g.setTransform(1, 0, 0, 1, 0, 0);
      const line = Math.max(1, Math.round(k));
      const cx = px(x + Math.floor(w / 2)), cy = px(y + Math.floor(h / 2));
      if (arms[0]) g.fillRect(px(x), cy, cx + line - px(x), line);
      if (arms[1]) g.fillRect(cx, cy, px(x + w) - cx, line);
      if (arms[2]) g.fillRect(cx, px(y), line, cy + line - px(y));
      if (arms[3]) g.fillRect(cx, cy, line, px(y + h) - cy);
      g.setTransform(k, 0, 0, k, 0, 0);
    }
    // Controls' shapes where the characters that stand for them are (which
    // are no text here), in the middle of the control's own rectangle.
    for (const [x, y, w, h, kind, , sx, sy, sw, sh] of s.marks || []) {
      const [fx, fy, fw, fh] = sw > 0 ? [sx, sy, sw, sh] : [x, y, w, h];
      g.strokeStyle = "#333333";
      g.fillStyle = "#333333";
      g.lineWidth = 1;
      if (kind === "c" || kind === "C") {
        const side = 11, left = x + Math.floor((w - side) / 2) + 0.5, top = Math.floor(fy + (fh - side) / 2) + 0.5;
        g.fillStyle = "#ffffff";
        g.fillRect(left, top, side, side);
        g.strokeRect(left, top, side, side);
        if (kind === "C") {
          g.lineWidth = 2;
          g.beginPath();
          g.moveTo(left + 2, top + 6);
          g.lineTo(left + 4.5, top + 8.5);
          g.lineTo(left + 9, top + 2.5);
          g.stroke();
        }
      } else if (kind === "s") {
        const cy = y + h / 2;  // beside the choice, on its text row
        g.beginPath();
        g.moveTo(x + 1, cy); g.lineTo(x + 5, cy - 4); g.lineTo(x + 5, cy + 4); g.closePath();
        g.moveTo(x + w - 1, cy); g.lineTo(x + w - 5, cy - 4); g.lineTo(x + w - 5, cy + 4); g.closePath();
        g.fill();
      } else if (kind === "b") {
        g.strokeStyle = "#666666";
        g.beginPath();
        // On the edge of the button's fill, so that the two line up.
        if (g.roundRect) g.roundRect(fx + 0.5, fy + 0.5, fw - 1, fh - 1, 3);
        else g.rect(fx + 0.5, fy + 0.5, fw - 1, fh - 1);
        g.stroke();
      }
    }
    // Message box icons: a round badge over the symbol's cells.
    for (const [x, y, w, h, kind] of s.icons || []) {
      const badge = { X: "#c01c28", "?": "#1a5fb4", "!": "#e5a50a", i: "#1a5fb4" }[kind] || "#555555";
      const r = Math.min(w, h) / 2 - 1;
      g.fillStyle = "#ffffff";
      g.fillRect(x, y, w, h);
      g.fillStyle = badge;
      g.beginPath();
      g.arc(x + w / 2, y + h / 2, r, 0, 2 * Math.PI);
      g.fill();
      g.fillStyle = "#ffffff";
      g.font = "bold " + Math.round(r * 1.4) + "px " + face;
      g.textAlign = "center";
      g.fillText(kind === "X" ? "\u00D7" : kind, x + w / 2, y + h / 2 + 1);
      g.textAlign = "start";
    }
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.globalCompositeOperation = "difference";
    g.fillStyle = "#ffffff";
    for (const [x, y, w, h] of s.inverted) fill(x, y, w, h);
    g.globalCompositeOperation = "source-over";
    if (s.wait) {
      g.setTransform(k, 0, 0, k, 0, 0);
      drawWait(g, s.wait);
    }
  }

  // The wait cursor while the program is busy: a panel over its "Please
  // wait" cells with a wheel of ticks, darker towards the leading one.
  function drawWait(g, [x, y, w, h]) {
    g.fillStyle = "#ffffff";
    g.fillRect(x, y, w, h);
    g.strokeStyle = "#555555";
    g.lineWidth = 1;
    g.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
    const r = Math.max(4, Math.min(h / 2 - 4, 14)), cx = x + 6 + r, cy = y + h / 2;
    g.lineCap = "round";
    g.lineWidth = Math.max(1.5, r / 5);
    for (let i = 0; i < 12; i++) {
      const a = (i / 12) * 2 * Math.PI;
      g.strokeStyle = "rgba(26, 95, 180, " + (0.2 + (0.8 * i) / 11) + ")";
      g.beginPath();
      g.moveTo(cx + Math.cos(a) * r * 0.5, cy + Math.sin(a) * r * 0.5);
      g.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
      g.stroke();
    }
    g.lineCap = "butt";
    g.fillStyle = "#000000";
    g.font = Math.round(Math.min(h / 2, 14)) + "px " + face;
    g.fillText("Please wait", cx + r + 6, cy, Math.max(0, x + w - (cx + r + 10)));
  }

  function showScreen(message) {
    const resized = !screen || screen.width !== message.width || screen.height !== message.height;
    screen = message;
    if (resized) layout();
    draw();
    if (screenText.textContent !== message.text) screenText.textContent = message.text;
    for (const [key, label, side] of [["SoftLeft", message.softLeft, "Left"], ["SoftRight", message.softRight, "Right"]]) {
      const button = softButtons[key];
      button.querySelector(".label").textContent = label || "\u2212";
      button.setAttribute("aria-label", side + " soft key" + (label ? ": " + label : ""));
    }
    updateLook();
  }

  // A zoom changes the device pixel ratio and the window's size in CSS
  // pixels: fit and draw again, sharp at the new ratio. The canvas's size
  // in device pixels, where the browser tells it, is exact.
  if (typeof ResizeObserver === "function") {
    const watcher = new ResizeObserver((entries) => {
      const size = entries[0].devicePixelContentBoxSize;
      const width = size && size[0] ? Math.round(size[0].inlineSize) : 0;
      if (width !== devicePixels) {
        devicePixels = width;
        draw();
      }
    });
    try {
      watcher.observe(canvas, { box: "device-pixel-content-box" });
    } catch {
      watcher.observe(canvas);
    }
  }
  let ratioQuery = null;
  function watchRatio() {
    if (ratioQuery) ratioQuery.removeEventListener("change", onRatio);
    ratioQuery = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    ratioQuery.addEventListener("change", onRatio);
  }
  function onRatio() {
    watchRatio();
    layout();
    draw();
  }
  window.addEventListener("resize", () => {
    layout();
    draw();
  });
  watchRatio();
  layout();

  // ---- The connection -----------------------------------------------------
  function connect() {
    clearTimeout(reconnectTimer);
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const ws = new WebSocket(scheme + "//" + location.host + "/ws");
    socket = ws;
    ws.onopen = () => ws.send(JSON.stringify({ type: "hello", token }));
    ws.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      receive(message);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      owner = false;
      dropTap();
      if (phase !== "refused") {
        phase = "off";
        showNotice("The phone is off: Tessra is not serving. This page connects again by itself when Tessra is back on this address.");
        reconnectTimer = setTimeout(connect, reconnectDelay);
        reconnectDelay = Math.min(reconnectDelay * 2, 5000);
      }
      updateLook();
    };
  }

  function receive(message) {
    switch (message.type) {
      case "screen":
        showScreen(message);
        return;
      case "owner":
        owner = true;
        phase = "on";
        hideNotice();
        break;
      case "busy":
        owner = false;
        phase = "on";
        showNotice(message.text, takeover);
        break;
      case "taken":
        owner = false;
        dropTap();
        showNotice("The phone was taken over in another tab", takeover);
        break;
      case "ended":
        owner = false;
        phase = "ended";
        dropTap();
        showNotice(message.text || "Tessra has ended", startAgain, message.note);
        break;
      case "started":
        phase = "on";
        hideNotice();
        break;
      case "refused":
        phase = "refused";
        owner = false;
        try { sessionStorage.removeItem(storageKey); } catch { /* nothing kept */ }
        showNotice("Tessra refused this tab: it no longer knows the address it was opened with. Open the address " +
                   "Tessra printed when it started (it ends in ?token=…).");
        break;
      default:
        return;
    }
    reconnectDelay = 1000;
    updateLook();
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN && owner && phase === "on") socket.send(JSON.stringify(message));
  }
  function pressKey(name) {
    commitTap();
    send({ type: "key", key: name });
  }
  function typeText(text) {
    commitTap();
    for (const ch of text) {
      if (ch === "\n" || ch === "\r") send({ type: "key", key: "Action" });
      else if (ch >= " " && ch !== "\u007f") send({ type: "key", char: ch });
    }
  }

  takeover.addEventListener("click", () => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "takeover" }));
  });
  startAgain.addEventListener("click", () => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "start" }));
  });

  // ---- The keypad: keys, and letters by multi-tap in text fields ----------
  const letters = {
    1: ".,?!'-@:/1", 2: "abc2", 3: "def3", 4: "ghi4", 5: "jkl5", 6: "mno6", 7: "pqrs7", 8: "tuv8", 9: "wxyz9", 0: " 0",
  };
  const tapPause = 1000;  // ms: a pause this long commits the letter
  let tap = null;  // {key, index, timer}
  let capitals = false;

  function letterOf(t) {
    const ch = letters[t.key][t.index];
    return capitals ? ch.toUpperCase() : ch;
  }
  function showTap() {
    multitapBox.replaceChildren(...[...letters[tap.key]].map((c, i) => {
      const span = document.createElement("span");
      span.textContent = c === " " ? "\u2423" : capitals ? c.toUpperCase() : c;
      if (i === tap.index) span.className = "current";
      return span;
    }));
    multitapBox.hidden = false;
  }
  function commitTap() {
    if (!tap) return;
    const ch = letterOf(tap);
    dropTap();
    send({ type: "key", char: ch });
  }
  function dropTap() {
    if (tap) clearTimeout(tap.timer);
    tap = null;
    multitapBox.hidden = true;
  }
  function keypadPress(key) {
    const textEntry = screen && screen.textEntry && owner && phase === "on";
    if (textEntry && key === "*") {
      commitTap();
      capitals = !capitals;
      updateLook();
      return;
    }
    if (!textEntry || !letters[key]) {
      pressKey(key);
      return;
    }
    if (tap && tap.key === key) {
      clearTimeout(tap.timer);
      tap.index = (tap.index + 1) % letters[key].length;
    } else {
      commitTap();
      tap = { key, index: 0, timer: 0 };
    }
    tap.timer = setTimeout(commitTap, tapPause);
    showTap();
  }

  for (const button of keypad.querySelectorAll("button[data-key]")) {
    button.addEventListener("click", () => keypadPress(button.dataset.key));
    // A click leaves the focus where it was, so that what is typed next
    // goes to the phone, not to the button last clicked.
    button.addEventListener("mousedown", (event) => event.preventDefault());
  }

  // ---- The computer's keyboard and input methods --------------------------
  const named = {
    ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
    Enter: "Action", Escape: "Escape", Backspace: "Back", F1: "SoftLeft", F2: "SoftRight",
    PageUp: "PageUp", PageDown: "PageDown", Home: "Home", End: "End",
  };
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    // An input method at work: its text comes through the typing box.
    if (event.isComposing || event.keyCode === 229 || event.key === "Process" || event.key === "Unidentified") return;
    // A focused button keeps Enter and Space: they press it.
    if (event.target instanceof HTMLButtonElement && (event.key === "Enter" || event.key === " ")) return;
    let handled = true;
    if (event.shiftKey && event.key === "ArrowLeft") pressKey("SoftLeft");
    else if (event.shiftKey && event.key === "ArrowRight") pressKey("SoftRight");
    else if (event.shiftKey && (event.key === "Home" || event.key === "End")) pressKey("Shift" + event.key);
    else if (named[event.key]) pressKey(named[event.key]);
    else if ([...event.key].length === 1) typeText(event.key);
    else handled = false;
    if (handled) event.preventDefault();
  });
  // Text that comes without a key of its own: an input method's or emoji
  // picker's choice, dictation, a phone's on-screen keyboard, a paste.
  typing.addEventListener("beforeinput", (event) => {
    switch (event.inputType) {
      case "insertText":
      case "insertReplacementText":
      case "insertFromDrop":
        if (event.data) typeText(event.data);
        else if (event.dataTransfer) typeText(event.dataTransfer.getData("text/plain").slice(0, 1000));
        break;
      case "insertFromPaste":
        return;  // the paste event has its text
      case "insertLineBreak":
      case "insertParagraph":
        pressKey("Action");
        break;
      case "deleteContentBackward":
        pressKey("Back");
        break;
      case "insertCompositionText":
        return;  // cannot be stopped; its end brings the text
      default:
        break;
    }
    event.preventDefault();
  });
  typing.addEventListener("paste", (event) => {
    event.preventDefault();
    typeText((event.clipboardData ? event.clipboardData.getData("text/plain") : "").slice(0, 1000));
  });
  typing.addEventListener("compositionend", (event) => {
    if (event.data) typeText(event.data);
    typing.value = "";
  });
  typing.addEventListener("input", () => {
    if (!typing.matches(":focus") || !typing.value) return;
    // Whatever slipped past the events above is typed once.
    if (!typing.dataset.composing) {
      typeText(typing.value);
      typing.value = "";
    }
  });
  typing.addEventListener("compositionstart", () => { typing.dataset.composing = "1"; });
  typing.addEventListener("compositionend", () => { delete typing.dataset.composing; });
  window.addEventListener("blur", commitTap);
  // A tab that reloads or leaves lets go of the phone at once, so that its
  // next page finds it free.
  window.addEventListener("pagehide", () => {
    commitTap();
    if (socket) socket.close();
  });

  if (!token) {
    phase = "nokey";
    showNotice("This tab has no key to the phone. Open the address Tessra printed when it started " +
               "(it ends in ?token=…).");
    updateLook();
    return;
  }
  typing.focus({ preventScroll: true });
  connect();
})();
