#!/usr/bin/env bash
# Builds frontend/dist from frontend/src without any package manager.
# The scripts listed between <!-- scripts --> and <!-- /scripts --> in src/index.html are joined,
# in that order, into one assets/app-<hash8>.js (inside one function scope, so nothing leaks
# into the page's globals); the style sheets between <!-- styles --> and <!-- /styles --> into
# assets/app-<hash8>.css. The hash is the first 8 hex digits of the file's SHA-256, so a changed
# file gets a new name and the server's year-long cache on /assets/ never serves an old copy.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$here/src"
output_dir="$here/dist"
page="$source_dir/index.html"

# The file names referenced by one marked block of index.html.
listed_files() {
  local block="$1" attribute="$2"
  sed -n "/<!-- $block -->/,/<!-- \/$block -->/p" "$page" | grep -o "$attribute=\"[^\"]*\"" | sed "s/^$attribute=\"//; s/\"\$//"
}

hash8() { sha256sum "$1" | cut -c1-8; }

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

{
  echo '(() => {'
  echo '"use strict";'
  while read -r name; do
    echo "// ---- $name ----"
    cat "$source_dir/$name"
  done < <(listed_files scripts src)
  echo '})();'
} > "$staging/app.js"

while read -r name; do
  cat "$source_dir/$name"
done < <(listed_files styles href) > "$staging/app.css"

script_name="app-$(hash8 "$staging/app.js").js"
style_name="app-$(hash8 "$staging/app.css").css"

rm -rf "$output_dir"
mkdir -p "$output_dir/assets"
cp "$staging/app.js" "$output_dir/assets/$script_name"
cp "$staging/app.css" "$output_dir/assets/$style_name"

# Each marked block becomes one reference to its bundled file.
awk -v script="/assets/$script_name" -v style="/assets/$style_name" '
  /<!-- scripts -->/ { skipping = 1; sub(/<!--.*/, ""); print $0 "<script src=\"" script "\"></script>"; next }
  /<!-- styles -->/  { skipping = 1; sub(/<!--.*/, ""); print $0 "<link rel=\"stylesheet\" href=\"" style "\">"; next }
  /<!-- \/(scripts|styles) -->/ { skipping = 0; next }
  !skipping { print }
' "$page" > "$output_dir/index.html"

echo "built $output_dir: assets/$script_name assets/$style_name"
