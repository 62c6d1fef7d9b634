#!/usr/bin/env bash
# Builds the Windows programs (64-bit, cross-built, the C and C++ run-times linked in) and
# puts them with a short README into build-windows-package/zor-windows-<version>.zip, and the
# launcher into an installer for one user, build-windows-package/zor-client-<version>-setup.exe
# (packaging/windows/zor-client.nsi, built with NSIS). Then checks both: every program is in
# the archive, imports nothing but the system's own DLLs and runs under Wine from the unpacked
# folder, a release with Chinese names is signed whole; the installer, under Wine in a Chinese
# locale, installs silently with the given server, makes the shortcuts and the entry in the
# installed programs with their Chinese names, and its uninstall removes them again.
# As root it installs what it needs (scripts/windows-deps.sh; the Windows libraries are
# built once into a cache).
#
#   ZOR_WINDOWS_PACKAGE_BUILD   the build folder (default build-windows-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZOR_WINDOWS_PACKAGE_BUILD:-build-windows-package}
deps=$(bash scripts/windows-deps.sh | tail -1)
bash scripts/install-deps.sh nsis locales
# The installer's check runs Wine in a Chinese locale.
if ! locale -a | grep -qi '^zh_CN\.utf-\?8$'; then
  sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
version=$(sed -n 's/^project(zor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
host=x86_64-w64-mingw32

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
command -v ccache >/dev/null || unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DZOR_WINDOWS_DEPS="$deps" \
  -DZOR_TESTS=OFF -DZOR_BENCH=OFF >/dev/null
# What a Windows site installs: the launcher and its cloud lookup library for the clients;
# the server, the registry tool and the release tool for the administrators.
programs=(Client.exe M880CloudClient.dll zorserver.exe zorreg.exe zorrelease.exe)
cmake --build "$build" -j "$(nproc)" --target launcher m880_cloud_client zorserver zorreg zorrelease

name=zor-windows-$version
stage=$build/stage/$name
rm -rf "$build/stage" "$build/$name.zip"
mkdir -p "$stage"
for program in "${programs[@]}"; do
  "$host-strip" --strip-unneeded -o "$stage/$program" "$build/bin/$program"
done
# Notepad's text: CR LF line ends.
sed 's/$/\r/' packaging/windows/README.txt | sed "s/@VERSION@/$version/" >"$stage/README.txt"
(cd "$build/stage" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "windows package: $build/$name.zip"
setup=$build/zor-client-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$PWD/$setup" \
  packaging/windows/zor-client.nsi
echo "windows installer: $setup"

# The checks, on the archive itself.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
(cd "$check" && cmake -E tar xf "$OLDPWD/$build/$name.zip")
status=0
for program in "${programs[@]}" README.txt; do
  [ -s "$check/$name/$program" ] || { echo "missing from the archive: $program"; status=1; }
done
# Only DLLs every Windows has: no compiler run-time, no DLL of ours beside the programs.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|ws2_32|iphlpapi|bcrypt|secur32|userenv|shlwapi|imm32|version|winmm|msimg32|uxtheme|dwmapi|wtsapi32|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'
for program in "${programs[@]}"; do
  while read -r dll; do
    echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls" ||
      { echo "$program imports $dll, which Windows does not bring"; status=1; }
  done < <("$host-objdump" -p "$check/$name/$program" | sed -n 's/^\s*DLL Name: //p')
done
# The programs start under Wine from the unpacked folder.
export WINEPREFIX=$check/wine WINEDEBUG=-all WINEARCH=win64 DISPLAY=
unset WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
run() {  # run PROGRAM ARGS...: one program of the archive under Wine; its output in $check/out
  if ! (cd "$check/$name" && wine "$@" >"$check/out" 2>&1); then
    echo "under Wine, $* failed:"
    head -20 "$check/out"
    status=1
  fi
}
run zorreg.exe /?
run zorserver.exe --help
# A release with a Chinese name in a Chinese folder is signed whole and checked by the server.
mkdir -p "$check/发布/报表"
echo monthly >"$check/发布/报表/月报.dat"
cp "$check/$name/README.txt" "$check/发布/"
run zorrelease.exe keygen ../release.key
run zorrelease.exe sign --key ../release.key --release ../发布
grep -q "Signed release 1: 2 files" "$check/out" ||
  { echo "the signed release misses files: $(cat "$check/out")"; status=1; }
run zorserver.exe --check --release ../发布 --port 7399 --bind 127.0.0.1
wineserver -k >/dev/null 2>&1 || true

# The installer, for a Chinese user: a prefix of its own in a Chinese locale, whose desktop is
# a folder of this check (Wine links it to $HOME).
export WINEPREFIX=$check/wine-zh HOME=$check/home LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
mkdir -p "$WINEPREFIX" "$HOME"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
programs_menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
folder='C:\ZOR\客户端'
installed=$(winepath -u "$folder" 2>/dev/null)
wine "$PWD/$setup" /S /SERVER=appserver01 /PORT=9000 "/D=$folder" || { echo "the installer failed"; status=1; }
for file in Client.exe M880CloudClient.dll README.txt uninstall.exe; do
  [ -s "$installed/$file" ] || { echo "not installed: $file"; status=1; }
done
for shortcut in "$HOME/启动岳川系列.lnk" "$programs_menu/岳川系列/启动岳川系列.lnk" \
  "$programs_menu/岳川系列/卸载岳川系列.lnk"; do
  [ -s "$shortcut" ] || { echo "no shortcut ${shortcut#$check/}"; status=1; }
done
settings=$(wine reg query 'HKCU\SOFTWARE\ZOR\DK880' 2>/dev/null | tr -d '\r')
echo "$settings" | grep -q 'NetServer *REG_SZ *appserver01' || { echo "no server setting: $settings"; status=1; }
echo "$settings" | grep -q 'TCPPort *REG_DWORD *0x2328' || { echo "no port setting: $settings"; status=1; }
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\岳川系列'
wine reg query "$entry" /v UninstallString >/dev/null 2>&1 || { echo "no installed-programs entry"; status=1; }
wine "$installed/uninstall.exe" /S || { echo "the uninstall failed"; status=1; }
# The uninstaller copies itself away and returns at once: wait for it to finish (30 s at most).
for _ in $(seq 60); do [ -e "$installed" ] || break; sleep 0.5; done
[ ! -e "$installed" ] || { echo "the uninstall left $(ls "$installed")"; status=1; }
[ -z "$(find "$HOME" "$programs_menu" -name '*.lnk')" ] || { echo "the uninstall left shortcuts"; status=1; }
wine reg query "$entry" >/dev/null 2>&1 && { echo "the uninstall left the entry"; status=1; }
wineserver -k >/dev/null 2>&1 || true
[ $status -eq 0 ] && echo "windows package: checked (programs, imports, runs under Wine; the installer in a Chinese locale)"
exit $status
