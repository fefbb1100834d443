#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the service tests: `start DIR` makes a
# cluster in DIR (listening only on a unix socket in DIR, trusting local
# connections of the role "mellora"); `stop DIR` stops it and removes DIR.
# `test-start DIR` is start for ctest's fixture: where the server binaries
# are not installed it leaves DIR/unavailable with the reason (the tests
# skip on it) and succeeds.
# PostgreSQL refuses to run as root, so under root the server runs as the
# "postgres" user that Debian's package creates.
set -euo pipefail
cmd=${1:?start|test-start|stop}
dir=${2:?directory}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
missing="PostgreSQL server binaries not found (apt-get install postgresql)"
if [ ! -x "$bin/initdb" ]; then
  if [ "$cmd" = test-start ]; then
    rm -rf "$dir" && mkdir -p "$dir" && echo "$missing" >"$dir/unavailable"
    echo "pg_cluster: $missing; the PostgreSQL tests skip"
    exit 0
  fi
  [ "$cmd" = stop ] && { rm -rf "$dir"; exit 0; }
  echo "pg_cluster: $missing" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
  start | test-start)
    if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U mellora --auth=trust --encoding=UTF8 \
      --lc-collate=C --lc-ctype=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Tests need no durability across a crash of the database server itself.
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "pg_cluster: running in $dir"
    ;;
  stop)
    if [ -d "$dir/data" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1 || true; fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|test-start|stop DIR" >&2
    exit 2
    ;;
esac
