#!/usr/bin/env bash
# The main job: scan the sample business card on the virtual "QuenScan M3" through the TWAIN
# data source into an image file (default out/sample-card.png), calibrating first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh main
bash scripts/build.sh main
output=${1:-out/sample-card.png}
mkdir -p "$(dirname "$output")"
tool=build/main/bin/quenscan
if [ ! -x "$tool" ]; then
  echo "scan-sample: the host tool is not built yet (tools/quenscan); nothing was scanned" >&2
  exit 3
fi
# The scanner's whole area; the tool finds the card on the page and crops it out.
"$tool" --virtual "QuenScan M3" --sheet sample-card --calibrate-if-needed \
  --mode color --resolution 300 --output "$output"
echo "scan-sample: wrote $output"
