# Signed releases: Ed25519 signatures from libsodium (Debian libsodium-dev; built from its
# source for Windows); SHA-256 comes from the platform layer (platform/sha256_engine.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZOR_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(zor_update PUBLIC PkgConfig::ZOR_SODIUM)
# Delta transfers: librsync (Debian librsync-dev) makes the signatures, deltas and patches;
# it ships no pkg-config file.
find_path(ZOR_LIBRSYNC_INCLUDE librsync.h REQUIRED)
find_library(ZOR_LIBRSYNC rsync REQUIRED)
target_include_directories(zor_update SYSTEM PRIVATE ${ZOR_LIBRSYNC_INCLUDE})
target_link_libraries(zor_update PUBLIC ${ZOR_LIBRSYNC})
if(WIN32)
  # Both are linked statically on Windows: their headers must not ask for DLL imports.
  target_compile_definitions(zor_update PUBLIC SODIUM_STATIC LIBRSYNC_STATIC_DEFINE)
endif()
