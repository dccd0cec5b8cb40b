#!/usr/bin/env bash
# Installs what the browser tests need: Debian's Chromium and Node.js, and
# puppeteer-core from the npm registry into tests/browser/node_modules (the
# version package.json pins). Does nothing when they are present already.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
packages=(chromium nodejs npm)
missing=()
for p in "${packages[@]}"; do
  # A Node.js from elsewhere that brings its own npm will do.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
if [ ! -f "$repo/tests/browser/node_modules/puppeteer-core/package.json" ]; then
  # puppeteer-core downloads no browser: it drives the one installed above.
  (cd "$repo/tests/browser" && timeout 600 npm install --no-audit --no-fund --silent)
fi
