#!/usr/bin/env bash
# gen_urls.sh N FILE PORT: N URL lines over http://127.0.0.1:PORT, each a path of its own.
set -euo pipefail
awk -v n="$1" -v p="$3" 'BEGIN{for(i=1;i<=n;i++) printf "http://127.0.0.1:%s/r/%d.html||[a-z0-9._%%+-]+@[a-z0-9.-]+\\.[a-z]{2,}\n", p, i}' >"$2"
