#!/usr/bin/env bash
# Stands in for wine-run.sh under tests/serial/run-with-com-port.sh: while the program runs,
# the other end of the COM port's socat pseudo-terminal pair echoes what it gets. socat
# holds both terminals open; the one that is not the COM port's is the other end. When
# there is none (the far end is no terminal), or something already has it open, it is left
# as it is.
# Usage: QOR_WINE_RUN=wine-run.sh far-end-echo.sh PREFIX PROGRAM [ARGS...]
set -eu
prefix=$1
echo_pid=
if [ -n "${QOR_TEST_COM_PORT:-}" ]; then
  near=$(readlink -f "$prefix/dosdevices/${QOR_TEST_COM_PORT,,}")
  far= socat_pid=
  for socat_pid in $(pgrep -P "$PPID" -x socat || true); do
    for fd in /proc/"$socat_pid"/fd/*; do
      target=$(readlink "$fd" || true)
      case $target in
        /dev/pts/*) [ "$target" = "$near" ] || far=$target ;;
      esac
    done
  done
  # Something other than socat that has the far end open answers there already.
  if [ -n "$far" ]; then
    for fd in /proc/[0-9]*/fd/*; do
      case $fd in /proc/"$socat_pid"/*) continue ;; esac
      if [ "$(readlink "$fd" 2>/dev/null)" = "$far" ]; then far=; break; fi
    done
  fi
  if [ -n "$far" ]; then
    socat "OPEN:$far" PIPE &
    echo_pid=$!
    echo "$far echoes"
  fi
fi
status=0
"$QOR_WINE_RUN" "$@" || status=$?
[ -z "$echo_pid" ] || kill "$echo_pid" 2>/dev/null || true
exit "$status"
