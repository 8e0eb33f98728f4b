#!/usr/bin/env bash
# Makes the README's pictures again: doc/screenshots/chessx.png and
# doc/screenshots/scid.png, ChessX and Scid (Debian's packages) analysing the
# same position with Quorvik UCI against the local analysis service
# (tools/local_service.py), each on a virtual screen of 1280x800 (Xvfb).
#
# Everything lives in a temporary HOME: the GUIs' settings, made beforehand
# so that Quorvik UCI is their only engine, and the program's settings file
# ~/.config/quorvik-uci/engine.json with the service's URL and key; nothing
# on the pictures names this machine, its user or a key. xdotool then does
# what a user would: ChessX's analysis pane opened and docked, three lines,
# Analyze; Scid's engine window (its debug frame on, so that the credit
# lines it passes over elsewhere show) started. The places clicked are those
# of Debian 12's chessx 1.4.6 and scid 4.7.4 at that screen size; the script
# waits for the program's own debug log to show each step done, and fails
# when a step does not come.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

bash tools/install-deps.sh xvfb xdotool imagemagick pngquant optipng fonts-dejavu-core chessx scid stockfish python3
bash tools/build.sh

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

python3 tools/local_service.py --port 0 >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^key ' "$work/service.out" && break; sleep 0.1; done
url="http://$(sed -n 's/^listening on //p' "$work/service.out")"
key=$(sed -n 's/^key //p' "$work/service.out")
[ -n "$key" ] || { echo "screenshots: the local analysis service did not start" >&2; exit 1; }

log="$work/quorvik.log"
mkdir -p "$HOME/.config/quorvik-uci"
printf '{"baseUrl": "%s", "apiKey": "%s", "logFile": "%s"}\n' "$url" "$key" "$log" \
  >"$HOME/.config/quorvik-uci/engine.json"
program="$project/build/quorvik-uci"

# The position: the Two Knights Defence, before White's fourth move.
cat >"$HOME/position.pgn" <<'EOF'
[Event "Two Knights Defence"]
[Site "?"]
[Date "????.??.??"]
[Round "?"]
[White "White"]
[Black "Black"]
[Result "*"]
[SetUp "1"]
[FEN "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"]

*
EOF

# Waits until the program's log holds at least COUNT lines matching PATTERN
# (an extended regular expression) after its line number FROM.
wait_logged() {
  local pattern=$1 count=$2 from=${3:-0}
  for _ in $(seq 600); do
    if [ -f "$log" ] && [ "$(tail -n "+$((from + 1))" "$log" | grep -cE -- "$pattern")" -ge "$count" ]; then return; fi
    sleep 0.1
  done
  echo "screenshots: the program's log never showed $count of: $pattern" >&2
  tail -n 20 "$log" >&2 || true
  exit 1
}
logged_lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
# Waits for the main window whose name matches PATTERN and gives it the
# whole screen.
main_window() {
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -n 1)
  xdotool windowsize "$window" 1280 800
  sleep 1
}
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-0.7}"
}
# The screen as a small PNG.
shoot() {
  sleep 1  # the last lines drawn
  mkdir -p doc/screenshots
  import -window root "$work/shot.png"
  pngquant --force --strip --output "doc/screenshots/$1" 64 "$work/shot.png"
  optipng -quiet -o2 "doc/screenshots/$1"
  echo "doc/screenshots/$1: $(stat -c %s "doc/screenshots/$1") bytes"
}

# ChessX: Quorvik UCI its only engine, no offer to download a database.
mkdir -p "$HOME/.config/chessx"
cat >"$HOME/.config/chessx/chessx.ini" <<EOF
[%General]
BuiltinDbInstalled=true

[Engines]
0\\Name=Quorvik UCI
0\\Command=$program
0\\Directory=$HOME
0\\Protocol=UCI
EOF
(cd "$HOME" && exec /usr/games/chessx "$HOME/position.pgn" >"$work/chessx.log" 2>&1) &
pids+=($!)
main_window "ChessX"
click 325 71        # the Help pane closed
click 100 10        # View
click 140 440 1.5   # Analysis 1: a floating pane at the top left
# The pane dragged by its title onto the right-hand side, where it docks.
xdotool mousemove 60 10 mousedown 1 sleep 0.3 mousemove 300 300 sleep 0.3 mousemove 900 600 sleep 0.3 \
  mousemove 1000 650 sleep 0.5 mouseup 1
sleep 1.5
click 1272 71       # the Databases pane closed
click 1272 71       # the Players pane closed
click 807 91 0.3    # Lines: 2
click 807 91 0.3    # Lines: 3
from=$(logged_lines)
click 1236 96 0.1   # Analyze
wait_logged '> go ' 1 "$from"
wait_logged '< bestmove ' 1 "$from"
shoot chessx.png
kill "${pids[-1]}"
unset 'pids[-1]'

# Scid: Quorvik UCI its only engine, with three lines and the debug frame
# on, in an engine window beside the board; no tip of the day.
mkdir -p "$HOME/.scid4.7/config"
cat >"$HOME/.scid4.7/config/engines.dat" <<EOF
engine {
  Name {Quorvik UCI}
  Cmd  {$program}
  Args {}
  Dir  {$HOME}
  Elo  0
  Time 0
  URL  {white 1 word true normal {}}
  UCI 1
  UCIoptions {{MultiPV 3}}
}
EOF
cat >"$HOME/.scid4.7/config/options.dat" <<'EOF'
set startup(tip) 0
set ::enginewin_lastengine(1) {Quorvik UCI}
set ::docking::layout_list(auto) {{MainWindowGeometry 1280x800+0+0} {{.pw vertical {}} {TPanedwindow {{.pw.pw0 horizontal 560} {TNotebook .nb .fdockmain} {TNotebook .tb2 .fdockengineWin1}}}}}
EOF
from=$(logged_lines)
(cd "$HOME" && exec /usr/games/scid "$HOME/position.pgn" >"$work/scid.log" 2>&1) &
pids+=($!)
main_window "^Scid - "
wait_logged '< readyok' 1 "$from"
click 655 44        # the engine window's tab, in front of the game list
click 581 784 0.1   # start
wait_logged '> go infinite' 1 "$from"
wait_logged '< info string Quorvik credits: ' 8 "$from"
shoot scid.png
