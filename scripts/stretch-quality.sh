#!/usr/bin/env bash
# Measures the sample stretcher with the stretch-quality kit (make_signals.py and score.py, which
# need python3 with numpy and scipy): makes the kit's signals, renders every one the manifest
# lists through stretch-render, and prints the kit's table.
#
#   scripts/stretch-quality.sh KIT_DIR OUT_DIR [--engine]
#
# KIT_DIR holds the kit's scripts; OUT_DIR gets signals/ and renders/ (renders-engine/ with
# --engine). STRETCH_RENDER names the renderer (default: build/release/tools/stretch-render/stretch-render).
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 || ( $# -eq 3 && "$3" != "--engine" ) ]]; then
  echo "usage: $0 KIT_DIR OUT_DIR [--engine]" >&2
  exit 1
fi
kit=$1
out=$2
engine=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
render=${STRETCH_RENDER:-$here/build/release/tools/stretch-render/stretch-render}
python=${PYTHON:-python3}
renders=$out/renders${engine:+-engine}

mkdir -p "$out" "$renders"
[[ -f $out/signals/manifest.json ]] || "$python" "$kit/make_signals.py" "$out/signals"

# One line per render: material, name, ratio, shift.
list_renders() {
  "$python" - "$out/signals/manifest.json" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
for material, entry in manifest["materials"].items():
    for name, render in entry["renders"].items():
        print(material, name, render["ratio"], render["shift"])
PY
}
while read -r material name ratio shift; do
  "$render" $engine --ratio "$ratio" --semitones "$shift" "$out/signals/$material.wav" "$renders/$name.wav" &
  # Four at a time.
  while (( $(jobs -r | wc -l) >= 4 )); do wait -n; done
done < <(list_renders)
wait
"$python" "$kit/score.py" "$out/signals" "$renders"
