#!/usr/bin/env bash
# Pictures of the Windows launcher's windows under Wine on a virtual display: for the
# simplified and the traditional script, the start window (waiting for F1), the server
# settings dialog (opened at start) and the download window (fetching from a zorserver on
# 127.0.0.1, which is held still while the picture is taken), as PNG files in OUT.
#
#   bash scripts/windows-screenshots.sh OUT
#
#   ZOR_WINDOWS_BUILD  the Windows build folder with bin/Client.exe (default build-windows,
#                      as scripts/test-windows.sh makes it)
#   ZOR_LINUX_BUILD    the Linux build folder with zorserver, zorreg, zorrelease (default build)
#
# Installs what it needs when it is missing (as root): Xvfb, xwd and xwininfo, ImageMagick's
# convert, Wine and the CJK font. Wine runs in a private prefix inside a virtual desktop (so
# it draws the windows' frames itself), with the font named by the forms and the system's
# dialog fonts linked to the CJK font so that Chinese text renders.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: windows-screenshots.sh OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)
winbuild=$(cd "${ZOR_WINDOWS_BUILD:-build-windows}" && pwd)
linbuild=$(cd "${ZOR_LINUX_BUILD:-build}" && pwd)
for program in "$winbuild/bin/Client.exe" "$linbuild/bin/zorserver" "$linbuild/bin/zorreg" \
  "$linbuild/bin/zorrelease"; do
  [ -x "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }
done

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xwd >/dev/null && command -v xwininfo >/dev/null || missing+=(x11-apps x11-utils)
convert -version 2>/dev/null | grep -q ImageMagick || missing+=(imagemagick)
command -v wine >/dev/null || missing+=(wine)
fc-list | grep -qi "WenQuanYi Micro Hei" || missing+=(fonts-wqy-microhei)
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "needs as root: apt-get install ${missing[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
XVFB_PID=
SERVER_PID=
CLIENT_PID=
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64
cleanup() {
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null || true
  if [ -n "$SERVER_PID" ]; then
    kill -CONT "$SERVER_PID" 2>/dev/null || true
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The virtual display: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=:$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
unset WAYLAND_DISPLAY

mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# The forms' fonts and the system's dialog fonts, all to the CJK font (a .reg file in UTF-16,
# so the Chinese names survive).
cjk="WenQuanYi Micro Hei"
link="wqy-microhei.ttc,WenQuanYi Micro Hei"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for face in "宋体" "新細明體" "標楷體" "楷体_GB2312" "SimSun" "PMingLiU" "MS Shell Dlg" "MS Shell Dlg 2"; do
    printf '"%s"="%s"\r\n' "$face" "$cjk"
  done
  printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
  for face in "Tahoma" "Microsoft Sans Serif" "Segoe UI" "Arial"; do
    printf '"%s"=hex(7):%s\r\n' "$face" \
      "$(printf '%s\0\0' "$link" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"
  done
} | iconv -f UTF-8 -t UTF-16 >"$work/fonts.reg"
wine regedit /S "$work/fonts.reg" >/dev/null 2>&1

# A signed release with one large file, so that the download lasts.
release=$work/release
mkdir -p "$release" "$work/keys"
chmod 700 "$work/keys"
printf '[System]\r\nMainExe=IClient.exe\r\n' >"$release/ZORSys.ini"
head -c 200000000 /dev/urandom >"$release/Reports.dat"
key=$("$linbuild/bin/zorrelease" keygen "$work/keys/release.key")
"$linbuild/bin/zorrelease" sign --key "$work/keys/release.key" --release "$release" \
  --expires-days 30 >/dev/null
port=$((20000 + RANDOM % 20000))
"$linbuild/bin/zorserver" --release "$release" --port "$port" --bind 127.0.0.1 --pipe off \
  --cache "$work/cache" >"$work/server.out" 2>"$work/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.out" && break; sleep 0.1; done
grep -q "listening on" "$work/server.out" || { cat "$work/server.log" >&2; exit 1; }

# settings REGDIR WAIT_INPUT_MS SHOW_NEXT_TIME: the launcher's connection settings.
settings() {
  local regdir=$1 key='HKLM\Software\ZOR\DK880'
  mkdir -p "$regdir"
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v ConnectType /t REG_DWORD /d 1 /f >/dev/null
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v NetServer /t REG_SZ /d 127.0.0.1 /f >/dev/null
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v TCPPort /t REG_DWORD /d "$port" /f >/dev/null
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v WaitInput /t REG_DWORD /d "$2" /f >/dev/null
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v ShowNextTime /t REG_DWORD /d "$3" /f >/dev/null
  ZOR_REGISTRY_DIR=$regdir "$linbuild/bin/zorreg" add "$key" /v ReleaseKey /t REG_SZ /d "$key_text" /f >/dev/null
}
key_text=$key

# window_shown PATTERN: waits up to 20 s for a window of the launcher whose line in the
# window tree matches PATTERN (its title or its size).
window_shown() {
  for _ in $(seq 200); do
    xwininfo -root -tree 2>/dev/null | grep '("client.exe"' | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# capture NAME [DELAY]: the screen as OUT/NAME.png. Wine draws some windows where the root
# window's picture does not show them (they come out black), so each of the launcher's
# windows is read on its own and laid over the screen's picture at its place, bottom first.
capture() {
  sleep "${2:-1}"
  xwd -root -silent >"$work/shot.xwd"
  convert "xwd:$work/shot.xwd" "$work/shot.png"
  xwininfo -root -tree | grep '("client.exe"' | grep -v '"Default IME"' | tac >"$work/windows.txt"
  while read -r id _; do
    xwininfo -id "$id" | grep -q "Map State: IsViewable" || continue
    local left top
    left=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
    top=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
    xwd -id "$id" -silent >"$work/window.xwd"
    convert "$work/shot.png" "xwd:$work/window.xwd" -geometry "+$left+$top" -composite "$work/shot.png"
  done <"$work/windows.txt"
  cp "$work/shot.png" "$out/$1.png"
  echo "windows-screenshots: $out/$1.png"
}

# run_client SCENE LCID: starts Client.exe from an empty client folder of its own.
run_client() {
  local folder=$work/$1
  mkdir -p "$folder/client"
  cp "$winbuild/bin/Client.exe" "$folder/client/"
  (cd "$folder/client" && ZOR_REGISTRY_DIR="Z:$folder/reg" ZOR_RUNTIME_DIR="Z:$folder/run" \
    ZOR_LCID=$2 ZOR_UI=gui exec wine explorer /desktop=zor,1024x768 Client.exe \
    >"$folder/client.log" 2>&1) &
  CLIENT_PID=$!
}

stop_client() {
  kill "$CLIENT_PID" 2>/dev/null || true
  wait "$CLIENT_PID" 2>/dev/null || true
  CLIENT_PID=
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  wineserver -p
}

status=0
for lang in simplified:2052 traditional:1028; do
  name=${lang%%:*} lcid=${lang##*:}
  dialog_title="网络主机设定"
  [ "$name" = traditional ] && dialog_title="網路主機設定"

  # The start window, waiting for F1 for ten minutes.
  settings "$work/start-$name/reg" 600000 1
  mkdir -p "$work/start-$name/run"
  run_client "start-$name" "$lcid"
  if window_shown " 482x362+"; then capture "start-window-$name"; else echo "no start window ($name)" >&2; status=1; fi
  stop_client

  # The settings dialog, opened before the update.
  settings "$work/settings-$name/reg" 600000 0
  mkdir -p "$work/settings-$name/run"
  run_client "settings-$name" "$lcid"
  if window_shown "$dialog_title"; then capture "settings-dialog-$name"; else echo "no settings dialog ($name)" >&2; status=1; fi
  stop_client

  # The download window: once it has fetched a while, the server is held still.
  settings "$work/download-$name/reg" 500 1
  mkdir -p "$work/download-$name/run"
  run_client "download-$name" "$lcid"
  if window_shown " 284x109+"; then
    sleep 2
    kill -STOP "$SERVER_PID"
    capture "download-window-$name" 1.5
    kill -CONT "$SERVER_PID"
  else
    echo "no download window ($name)" >&2
    status=1
  fi
  stop_client
done
exit $status
