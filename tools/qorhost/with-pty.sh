#!/usr/bin/env bash
# Runs a command with a pseudo-terminal pair made by socat, and removes the pair afterwards.
# Every @PORT@ in the command's arguments becomes the device name of one end of the pair:
# its /dev/pts/N path, or with --wine-prefix a COM port of that Wine prefix mapped onto it
# (a comN link in the prefix's dosdevices; Wine knows COM1 to COM9 only). With --echo the
# other end is no terminal but an echo: every byte sent comes back, as over TX jumpered to RX.
# With --talk the other end is a device that sends a line ("tick N" and CR LF) every 200 ms.
# With --held the pair's output is stopped (as XOFF or a dropped CTS would hold a port): a
# write to it takes no byte.
#
#   with-pty.sh [--wine-prefix DIR] [--echo | --talk] [--held] -- COMMAND [ARGS...]
#
# The exit status is the command's; 125 when the pair could not be made.
set -euo pipefail

wine_prefix=
echo_peer=
talk_peer=
held=
while [ $# -gt 0 ]; do
  case $1 in
    --wine-prefix) wine_prefix=$2; shift 2 ;;
    --echo) echo_peer=1; shift ;;
    --talk) talk_peer=1; shift ;;
    --held) held=1; shift ;;
    --) shift; break ;;
    *) echo "with-pty.sh: unknown option $1" >&2; exit 125 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-pty.sh [--wine-prefix DIR] [--echo] -- COMMAND [ARGS...]" >&2; exit 125; }
command -v socat >/dev/null || { echo "with-pty.sh: socat is needed (scripts/setup.sh installs it)" >&2; exit 125; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qorhost-pty.XXXXXX")
socat_pid=
com_link=
cleanup() {
  if [ -n "$com_link" ]; then
    # The prefix's Wine server took the pseudo-terminal as its controlling terminal when it
    # opened the port: removing the pair under it would hang it up (and make it dump its
    # state into our output). It ends a moment after its last program.
    WINEPREFIX=$wine_prefix timeout 120 wineserver -w 2>/dev/null || true
    rm -f "$com_link"
  fi
  if [ -n "$socat_pid" ]; then kill "$socat_pid" 2>/dev/null || true; wait "$socat_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$echo_peer" ]; then
  peer=EXEC:cat
elif [ -n "$talk_peer" ]; then
  printf '%s\n' '#!/bin/sh' 'n=0' 'while :; do n=$((n+1)); printf "tick %d\r\n" $n; sleep 0.2; done' >"$work/talk"
  chmod +x "$work/talk"
  peer=EXEC:"$work/talk"
  echo_peer=1  # no peer terminal to wait for
else
  peer=pty,raw,echo=0,link="$work/peer"
fi
socat pty,raw,echo=0,link="$work/bench" "$peer" 2>"$work/socat.log" &
socat_pid=$!
for _ in $(seq 50); do
  [ -e "$work/bench" ] && { [ -n "$echo_peer" ] || [ -e "$work/peer" ]; } && break
  sleep 0.1
done
if [ ! -e "$work/bench" ]; then
  echo "with-pty.sh: socat made no pseudo-terminal:" >&2; cat "$work/socat.log" >&2; exit 125
fi
port=$(readlink -f "$work/bench")
if [ -n "$held" ]; then
  # Output stopped as by tcflow(TCOOFF): it stays stopped while the pair lives, whoever opens it.
  python3 -c 'import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
termios.tcflow(fd, termios.TCOOFF)' "$port" || { echo "with-pty.sh: could not stop the output of $port" >&2; exit 125; }
fi

if [ -n "$wine_prefix" ]; then
  # The prefix is made on first use by the command's own runner; the links live beside it.
  if [ ! -d "$wine_prefix/dosdevices" ]; then
    "$@" --version >/dev/null 2>&1 || true
  fi
  [ -d "$wine_prefix/dosdevices" ] || { echo "with-pty.sh: no Wine prefix at $wine_prefix" >&2; exit 125; }
  # Claim a free COM number: ln fails when another run holds it. A link whose device has
  # gone is left over from an interrupted run and is taken back.
  for n in 9 8 7 6 5; do
    link="$wine_prefix/dosdevices/com$n"
    if [ -L "$link" ] && [ ! -e "$link" ]; then rm -f "$link"; fi
    if ln -s "$port" "$link" 2>/dev/null; then com_link=$link; port=COM$n; break; fi
  done
  [ -n "$com_link" ] || { echo "with-pty.sh: COM5 to COM9 are all taken in $wine_prefix" >&2; exit 125; }
fi

args=()
for arg in "$@"; do args+=("${arg//@PORT@/$port}"); done
about=
[ -n "$echo_peer" ] && about=" (its other end echoes)"
[ -n "$talk_peer" ] && about=" (its other end sends a line every 200 ms)"
[ -n "$held" ] && about="$about (its output is stopped)"
echo "with-pty.sh: pseudo-terminal $(readlink -f "$work/bench") as $port$about"
set +e
"${args[@]}"
status=$?
set -e
exit $status
