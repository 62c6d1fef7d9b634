#!/usr/bin/env bash
# Builds the Windows programs (64-bit, cross-built, the C and C++ run-times linked in) and
# puts them with a short README into build-windows-package/zor-windows-<version>.zip, then
# checks the archive: every program is there, imports nothing but the system's own DLLs, and
# runs under Wine from the unpacked folder.
# As root it installs what it needs (scripts/windows-deps.sh; the Windows libraries are
# built once into a cache).
#
#   ZOR_WINDOWS_PACKAGE_BUILD   the build folder (default build-windows-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZOR_WINDOWS_PACKAGE_BUILD:-build-windows-package}
deps=$(bash scripts/windows-deps.sh | tail -1)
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
for run in "zorreg.exe /?" "zorrelease.exe --help" "zorserver.exe --help"; do
  if ! (cd "$check/$name" && wine $run >"$check/out" 2>&1); then
    echo "under Wine, $run failed:"
    head -20 "$check/out"
    status=1
  fi
done
wineserver -k >/dev/null 2>&1 || true
[ $status -eq 0 ] && echo "windows package: checked (programs, imports, runs under Wine)"
exit $status
