// Test helpers for what the Windows build cannot do yet, or what Wine (on which its tests
// run here) does not do as Windows does: such a test skips with the reason instead of failing.
#pragma once

namespace zor::testing {

// True when the program runs under Wine rather than Windows.
bool RunningUnderWine();

// Whether a local pipe is a file in the pipe folder (a socket file); on Windows it is a named
// pipe, which no folder lists.
inline constexpr bool kLocalPipesAreFiles =
#ifdef _WIN32
    false;
#else
    true;
#endif

// Whether files have POSIX modes; on Windows a file's access list says who may use it, and
// the modes the C++ library reports there stand only for the read-only attribute.
inline constexpr bool kHaveFileModes =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace zor::testing

// Skips the test under Wine, which cannot make symbolic links (Windows can, with the right).
#define ZOR_SKIP_WITHOUT_SYMLINKS() \
  if (::zor::testing::RunningUnderWine()) GTEST_SKIP() << "Wine cannot make symbolic links"
