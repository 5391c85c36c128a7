#!/usr/bin/env bash
# Builds both plug-ins and our headless host, installs the bundles into ~/.vst3, then loads the
# installed plug-ins in the host: prints their identities and renders a second of audio with
# some MIDI from each into build/release/demo/, the main plug-in playing the demo graph of MIDI
# voices (tools/host/demo/midi-voices.json), whose peak must be clearly above 0.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" RevuraDedivu_VST3 RevuraDedivuListener_VST3 revura-host

install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
for product in "Revura Dedivu" "Revura Dedivu Listener"; do
  rm -rf "$install_dir/$product.vst3"
  cp -a "$build/bundles/VST3/$product.vst3" "$install_dir/"
  echo "installed $install_dir/$product.vst3"
done

host="$(find "$build/tools/host" -type f -name revura-host -perm -u+x | head -n 1)"
demo="$build/demo"
mkdir -p "$demo"

echo "== identities"
"$host" info "$install_dir/Revura Dedivu.vst3" "$install_dir/Revura Dedivu Listener.vst3" | grep '^{'

echo "== one second of audio with MIDI from each plug-in, the main plug-in playing the demo graph"
report="$("$host" process "$install_dir/Revura Dedivu.vst3" --seconds 1 --graph "$root/tools/host/demo/midi-voices.json" \
  --wav "$demo/revura-dedivu.wav" | grep '^{')"
echo "$report"
peak="$(sed -n 's/.*"peak":\([0-9.eE+-]*\).*/\1/p' <<<"$report")"
if ! awk -v peak="$peak" 'BEGIN { exit !(peak > 0.01) }'; then
  echo "the demo graph rendered silence (peak ${peak:-missing})" >&2
  exit 1
fi
echo "peak of the demo graph: $peak"
"$host" process "$install_dir/Revura Dedivu Listener.vst3" --seconds 1 --wav "$demo/revura-dedivu-listener.wav" | grep '^{'

echo "== both plug-ins, two instances each, in one host process"
"$host" load "$install_dir/Revura Dedivu.vst3" "$install_dir/Revura Dedivu Listener.vst3" --instances 2 | grep '^{'

echo "WAV files in $demo:"
ls -l "$demo"
