#!/usr/bin/env bash
# The web page in a real browser: installs Debian's Chromium and
# puppeteer-core (scripts/install-browser-test-deps.sh), builds the program,
# the driver, tsq and the samples, and runs tests/browser/run.mjs against
# `tessra --web` on 127.0.0.1. Stops by itself within five minutes.
# UPDATE_REFERENCES=1 writes the reference screenshots anew.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/install-browser-test-deps.sh
if [ ! -f build/dev/CMakeCache.txt ]; then cmake --preset dev >/dev/null; fi
cmake --build build/dev --target tessra tessra-drive tsq samples tessra_web_page -- -j2
cd tests/browser
timeout --kill-after=10 300 node run.mjs "$repo/build/dev/bin"
