// The launcher's start keyboard: on Windows the US layout is active for the process and the
// default for new windows afterwards; Linux leaves the keyboard to the desktop.
#include "platform/keyboard_layout.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "support/windows_skips.h"
#endif

namespace zor {
namespace {

TEST(KeyboardLayout, TheStartPutsTheUsLayoutInPlaceOnlyOnWindows) {
#ifdef _WIN32
  ASSERT_TRUE(UseStartKeyboardLayout());
  const auto language = [](HKL layout) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(layout) & 0xFFFF);
  };
  EXPECT_EQ(language(::GetKeyboardLayout(0)), 0x0409u);
  if (testing::RunningUnderWine())
    GTEST_SKIP() << "Wine keeps no default input language (SPI_SETDEFAULTINPUTLANG is refused)";
  HKL defaultLayout = nullptr;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETDEFAULTINPUTLANG, 0, &defaultLayout, 0));
  EXPECT_EQ(language(defaultLayout), 0x0409u);
#else
  EXPECT_FALSE(UseStartKeyboardLayout());
#endif
}

}  // namespace
}  // namespace zor
