#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the service tests: `start DIR` makes a
# cluster in DIR (listening only on a unix socket in DIR, trusting local
# connections of the role "mellora"); `stop DIR` stops it and removes DIR.
# `test-start DIR` is start for ctest's fixture: where the server binaries
# are not installed it leaves DIR/unavailable with the reason (the tests
# skip on it) and succeeds. With MELLORA_PG_DURABLE=1 the cluster keeps
# PostgreSQL's durable defaults (fsync, synchronous commit), for benchmarks.
# PostgreSQL refuses to run as root, so under root the server runs as the
# "postgres" user that Debian's package creates, in a directory of its own
# under /tmp (it may not be allowed into the build tree), and DIR is a link
# to that directory.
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
    if [ -e "$dir" ]; then
      old=$(readlink -f "$dir")
      if [ -f "$old/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$old/data" -m immediate stop >/dev/null 2>&1 || true; fi
      if [ -L "$dir" ]; then rm -rf "$old"; fi
      rm -rf "$dir"
    fi
    if [ "$(id -u)" -eq 0 ]; then
      home=$(mktemp -d /tmp/mellora-pg.XXXXXX)
      chown postgres "$home"
      mkdir -p "$(dirname "$dir")"
      ln -s "$home" "$dir"
    else
      home=$dir
      mkdir -p "$home"
    fi
    as_owner "$bin/initdb" -D "$home/data" -U mellora --auth=trust --encoding=UTF8 \
      --lc-collate=C --lc-ctype=C.UTF-8 >"$home/initdb.log" 2>&1 || { cat "$home/initdb.log" >&2; exit 1; }
    # Each test service holds one session per storage worker (twice the
    # cores by default) and ctest runs a test per core at once. Tests need
    # no durability across a crash of the database server itself.
    options="-k $home -c listen_addresses= -c max_connections=1000"
    if [ "${MELLORA_PG_DURABLE:-0}" != 1 ]; then
      options="$options -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    fi
    as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 -o "$options" \
      start >/dev/null || { cat "$home/server.log" >&2; exit 1; }
    echo "pg_cluster: running in $home"
    ;;
  stop)
    if [ -e "$dir" ]; then
      home=$(readlink -f "$dir")
      if [ -d "$home/data" ]; then as_owner "$bin/pg_ctl" -D "$home/data" -m fast stop >/dev/null 2>&1 || true; fi
      if [ -L "$dir" ]; then rm -rf "$home"; fi
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|test-start|stop DIR" >&2
    exit 2
    ;;
esac
