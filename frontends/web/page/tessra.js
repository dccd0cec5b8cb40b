// The phone's page: draws the screens the program pushes and sends it keys.
"use strict";
(() => {
  const canvas = document.getElementById("screen");
  const screenText = document.getElementById("screen-text");
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");
  const takeover = document.getElementById("takeover");
  const params = new URLSearchParams(location.search);
  const token = params.get("token") || "";
  // The cookie set with the page carries the token from now on: it leaves
  // the address bar.
  if (token) history.replaceState(null, "", location.pathname);

  let socket = null;
  let owner = false;

  function showNotice(text, offerTakeover) {
    noticeText.textContent = text;
    takeover.hidden = !offerTakeover;
    notice.hidden = false;
  }
  function hideNotice() { notice.hidden = true; }

  // Frame characters drawn as lines: [left, right, up, down] arms.
  const frames = {
    0x2500: [1, 1, 0, 0], 0x2502: [0, 0, 1, 1], 0x250C: [0, 1, 0, 1], 0x2510: [1, 0, 0, 1],
    0x2514: [0, 1, 1, 0], 0x2518: [1, 0, 1, 0], 0x251C: [0, 1, 1, 1], 0x2524: [1, 0, 1, 1],
    0x252C: [1, 1, 0, 1], 0x2534: [1, 1, 1, 0], 0x253C: [1, 1, 1, 1],
  };

  const face = "\"DejaVu Sans Condensed\", \"Liberation Sans Narrow\", \"Arial Narrow\", sans-serif";

  function draw(s) {
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== s.width * ratio || canvas.height !== s.height * ratio) {
      canvas.width = s.width * ratio;
      canvas.height = s.height * ratio;
      canvas.style.width = s.width + "px";
      canvas.style.height = s.height + "px";
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.globalCompositeOperation = "source-over";
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, s.width, s.height);
    for (const [x, y, w, h, colour] of s.rects) {
      g.fillStyle = colour;
      g.fillRect(x, y, w, h);
    }
    g.textBaseline = "middle";
    for (const [x, y, w, h, text, colour, size, bold] of s.texts) {
      // Cells are narrow (6 of 13 pixels at 96 dpi): a condensed face at a
      // size a little under the font's height keeps most words unsqueezed.
      g.font = (bold ? "bold " : "") + Math.max(6, Math.round(size * 0.9)) + "px " + face;
      g.fillStyle = colour;
      g.fillText(text, x, y + h / 2, w);
    }
    for (const [x, y, w, h, ch, colour] of s.boxes) {
      const arms = frames[ch];
      g.strokeStyle = colour;
      g.fillStyle = colour;
      if (!arms) {
        g.font = "13px \"DejaVu Sans Mono\", monospace";
        g.fillText(String.fromCharCode(ch), x, y + h / 2, w);
        continue;
      }
      const cx = x + Math.floor(w / 2) + 0.5, cy = y + Math.floor(h / 2) + 0.5;
      g.lineWidth = 1;
      g.beginPath();
      if (arms[0]) { g.moveTo(x, cy); g.lineTo(cx, cy); }
      if (arms[1]) { g.moveTo(cx, cy); g.lineTo(x + w, cy); }
      if (arms[2]) { g.moveTo(cx, y); g.lineTo(cx, cy); }
      if (arms[3]) { g.moveTo(cx, cy); g.lineTo(cx, y + h); }
      g.stroke();
    }
    // Controls' shapes over the characters that stand for them.
    for (const [x, y, w, h, kind, background] of s.marks || []) {
      g.fillStyle = background;
      g.strokeStyle = "#333333";
      g.lineWidth = 1;
      if (kind === "c" || kind === "C") {
        g.fillRect(x, y, w, h);
        const side = 11, left = x + Math.floor((w - side) / 2) + 0.5, top = y + Math.floor((h - side) / 2) + 0.5;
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
        g.fillRect(x, y, w, h);
        g.fillStyle = "#333333";
        const cy = y + h / 2;
        g.beginPath();
        g.moveTo(x + 1, cy); g.lineTo(x + 5, cy - 4); g.lineTo(x + 5, cy + 4); g.closePath();
        g.moveTo(x + w - 1, cy); g.lineTo(x + w - 5, cy - 4); g.lineTo(x + w - 5, cy + 4); g.closePath();
        g.fill();
      } else if (kind === "b") {
        const cell = 6;
        g.fillRect(x, y, cell, h);
        g.fillRect(x + w - cell, y, cell, h);
        g.strokeStyle = "#666666";
        g.beginPath();
        if (g.roundRect) g.roundRect(x + 2.5, y + 2.5, w - 5, h - 5, 4);
        else g.rect(x + 2.5, y + 2.5, w - 5, h - 5);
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
    g.globalCompositeOperation = "difference";
    g.fillStyle = "#ffffff";
    for (const [x, y, w, h] of s.inverted) g.fillRect(x, y, w, h);
    g.globalCompositeOperation = "source-over";
    if (s.wait) drawWait(g, s.wait);
    if (screenText.textContent !== s.text) screenText.textContent = s.text;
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

  function connect() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const query = token ? "?token=" + encodeURIComponent(token) : "";
    socket = new WebSocket(scheme + "//" + location.host + "/ws" + query);
    socket.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      switch (message.type) {
        case "screen": draw(message); break;
        case "owner": owner = true; hideNotice(); break;
        case "busy": owner = false; showNotice(message.text, true); break;
        case "taken": owner = false; showNotice("The phone was taken over in another tab", true); break;
      }
    };
    socket.onclose = () => {
      owner = false;
      showNotice("The phone is off: the program has ended or stopped serving", false);
    };
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN && owner) socket.send(JSON.stringify(message));
  }
  function pressKey(name) { send({ type: "key", key: name }); }

  takeover.addEventListener("click", () => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "takeover" }));
  });
  for (const button of document.querySelectorAll("#keypad button[data-key]")) {
    button.addEventListener("click", () => pressKey(button.dataset.key));
    // A click leaves the focus where it was, so that Space and Enter typed
    // afterwards go to the phone, not to the button last clicked.
    button.addEventListener("mousedown", (event) => event.preventDefault());
  }

  const named = {
    ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
    Enter: "Action", Escape: "Escape", Backspace: "Back", F1: "SoftLeft", F2: "SoftRight",
    PageUp: "PageUp", PageDown: "PageDown", Home: "Home", End: "End",
  };
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    // A focused button keeps Enter and Space: they press it.
    if (event.target instanceof HTMLButtonElement && (event.key === "Enter" || event.key === " ")) return;
    let handled = true;
    if (event.shiftKey && event.key === "ArrowLeft") pressKey("SoftLeft");
    else if (event.shiftKey && event.key === "ArrowRight") pressKey("SoftRight");
    else if (event.shiftKey && (event.key === "Home" || event.key === "End")) pressKey("Shift" + event.key);
    else if (named[event.key]) pressKey(named[event.key]);
    else if ([...event.key].length === 1) send({ type: "key", char: event.key });
    else handled = false;
    if (handled) event.preventDefault();
  });

  connect();
})();
