#!/usr/bin/env bash
# Checks a built package as Debian and the desktops would: lintian with no errors (its warnings are
# printed), and the desktop entry and AppStream metainfo inside the package validated.
# Usage: scripts/package-check.sh glimmerpick_VERSION_amd64.deb
set -euo pipefail
deb=${1:?usage: $0 PACKAGE.deb}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"

# desktop-file-validate exits 0 on hints; clean means it says nothing at all.
out=$(desktop-file-validate "$tmp"/usr/share/applications/*.desktop 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "desktop-file-validate: $out"; exit 1; }
# --no-net: the screenshot's address is not fetched (CI has no outside network).
appstreamcli validate --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml

lintian --fail-on error "$deb"
echo "package-check: $(basename "$deb") passed"
