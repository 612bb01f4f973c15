# Sourced by run.sh and profile.sh: the cached corpus and an nginx on 127.0.0.1 stopped by its PID.
# Needs: here, dir, pages. Sets: corpus, port, work; e2e_stop runs at exit.
corpus=$dir/corpus-$pages prefix=$dir/nginx work=$(mktemp -d)
mkdir -p "$dir"
if [[ ! -f $corpus/.done ]]; then
  echo "$(basename "$0"): generating $pages pages in $corpus" >&2
  rm -rf "$corpus"; python3 "$here/gen_corpus.py" "$corpus" "$pages"; touch "$corpus/.done"
fi

source "$here/../common/nginx.sh"
e2e_stop() { nginx_stop; rm -rf "$work"; }
trap e2e_stop EXIT

nginx_port
rm -rf "$prefix"
[[ $(id -u) -eq 0 ]] && { chmod -R a+rX "$corpus"; chmod a+x "$dir"; }
nginx_start "$prefix" auto /p/00000.html "sendfile on; tcp_nopush on; tcp_nodelay on; open_file_cache max=20000 inactive=60s;
  types { text/html html; } default_type application/octet-stream; charset utf-8;
  server { listen 127.0.0.1:$port; root $corpus; }"

# url_list N FILE: N URLs over the corpus (repeating it), one a line.
url_list() {
  awk -v p="$port" -v n="$1" -v k="$pages" 'BEGIN{for(i=0;i<n;i++) printf "http://127.0.0.1:%s/p/%05d.html\n", p, i%k}' >"$2"
}
# expected_matches N: the manifest's e-mail total over N URLs.
expected_matches() {
  awk -v n="$1" 'NR>1{c[NR-2]=$3; k++} END{for(i=0;i<n;i++) s+=c[i%k]; print s}' "$corpus/manifest.tsv"
}
