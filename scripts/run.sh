#!/usr/bin/env bash
# Builds Tessra and runs it in this terminal on the bundled sample databases
# (built next to the program, its program folder).
# Arguments go to the program as they are: a tsq file to copy in and open
# (a relative path is taken from the folder run.sh was started in), /f, or
# options (tessra --help). `run.sh --web` shows the phone in a web browser
# instead: open the address it prints.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
(cd "$repo" && scripts/build.sh dev)
exec "$repo/build/dev/bin/tessra" "$@"
