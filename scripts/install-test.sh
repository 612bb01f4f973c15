#!/usr/bin/env bash
# Installs the package into a fresh Debian 12 root (debootstrap, minimal variant) and uses it as a
# new user would: glimmerpick-cli --version, an extraction of three pages from a server on
# 127.0.0.1, the window under Xvfb; then checks the user's resources folder was filled, removes the
# package and checks nothing of it is left in /usr. Needs root, debootstrap and python3 (the server).
# Usage: scripts/install-test.sh glimmerpick_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "install-test: needs root (debootstrap, chroot)" >&2; exit 1; }
start=$(date +%s)

work=$(mktemp -d /var/tmp/glimmerpick-install.XXXXXX)
root=$work/root
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  for m in "$root/proc" "$root/dev"; do
    if mountpoint -q "$m"; then umount "$m"; fi
  done
  # --one-file-system: never into a mount that failed to come off.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The host's own downloaded packages, linked (not copied) in, spare the mirror what it already gave.
mkdir -p "$work/cache"
if [ -d /var/cache/apt/archives ]; then
  cp -l /var/cache/apt/archives/*.deb "$work/cache/" 2>/dev/null || true
fi
echo "install-test: debootstrap (minbase) into $root"
debootstrap --variant=minbase --cache-dir="$work/cache" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -n 30 "$work/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp -l "$work"/cache/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
chmod 0644 "$root/tmp/$(basename "$deb")"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
  chroot --userspec=tester:tester "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/tester "$@"
}

echo "install-test: apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/$(basename "$deb") xvfb xauth passwd >/tmp/apt.log 2>&1" || { tail -n 30 "$root/tmp/apt.log"; exit 1; }
in_root useradd --create-home tester

version=$(as_user glimmerpick-cli --version)
echo "$version"
grep -q '^Morvantis Glimmerpick 1\.0\.0$' <<<"$version"
grep -q '/home/tester/.local/share/glimmerpick/resources/ (the user' <<<"$version"

# Three pages on a server of our own on 127.0.0.1 (the root shares the host's network); it binds
# port 0 and writes the port it got, so no other program can take it first.
mkdir -p "$work/site"
for p in a b c; do echo "<p>mail-$p@example.org</p>" >"$work/site/$p.html"; done
python3 - "$work/site" "$work/port" <<'PY' &
import functools, http.server, os, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
for p in a b c; do echo "http://127.0.0.1:$port/$p.html||mail-[a-z]@example\\.org"; done >"$root/home/tester/urls.txt"
in_root chown tester:tester /home/tester/urls.txt
as_user glimmerpick-cli -q -o /home/tester/out.txt /home/tester/urls.txt
expected=$'mail-a@example.org\r\nmail-b@example.org\r\nmail-c@example.org\r'
[ "$(cat "$root/home/tester/out.txt")" = "$expected" ] \
  || { echo "install-test: unexpected export:"; cat -A "$root/home/tester/out.txt"; exit 1; }
echo "install-test: extraction of 3 pages matched"

res=$root/home/tester/.local/share/glimmerpick/resources
for f in proxies.txt referers.txt user_agents.txt data.db; do
  [ -f "$res/$f" ] || { echo "install-test: $f missing from the user's folder"; ls -la "$res"; exit 1; }
done
[ "$(in_root stat -c %U /home/tester/.local/share/glimmerpick/resources/data.db)" = tester ] || { echo "install-test: data.db not the user's"; exit 1; }
echo "install-test: the user's resources folder was filled"

# The window: shown, its picture taken once it has settled, closed; exit status 0.
as_user timeout 60 xvfb-run -a glimmerpick --screenshot /home/tester/window.png
[ "$(head -c 4 "$root/home/tester/window.png" | tail -c 3)" = PNG ] || { echo "install-test: no window picture"; exit 1; }
echo "install-test: the window started, showed and closed"

in_root dpkg-deb -c "/tmp/$(basename "$deb")" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/files"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq glimmerpick >/tmp/purge.log 2>&1' \
  || { tail -n 30 "$root/tmp/purge.log"; exit 1; }
left=$( (while read -r f; do [ ! -e "$root$f" ] || echo "$f"; done <"$work/files"
  find "$root/usr" -iname '*glimmerpick*' -printf '/usr/%P\n') | sort -u)
[ -z "$left" ] || { echo "install-test: left in /usr after removal:"; echo "$left"; exit 1; }
echo "install-test: removed, nothing left in /usr ($(wc -l <"$work/files") files) in $(($(date +%s) - start)) s"
