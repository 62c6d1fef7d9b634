// The simplified <-> traditional conversion on Windows: the system's own mapping
// (LCMapStringEx with LCMAP_TRADITIONAL_CHINESE / LCMAP_SIMPLIFIED_CHINESE), no table files.
// The tables count as present only when the system really converts: a system that returns
// the text unchanged (Wine does) gives no tables, with the reason. A call that fails on some
// text leaves that text as it was.
#include <windows.h>

#include "platform/script_tables.h"
#include "platform/text_runs.h"
#include "platform/win32/wide_text.h"

namespace zor {
namespace {

constexpr const wchar_t* kChineseLocale = L"zh-CN";

// The text mapped, or nothing when the system refuses it.
std::optional<std::string> Map(std::string_view utf8, DWORD flags) {
  const std::wstring wide = win32::Wide(utf8);
  const int length =
      ::LCMapStringEx(kChineseLocale, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                      nullptr, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring mapped(static_cast<size_t>(length), L'\0');
  const int written =
      ::LCMapStringEx(kChineseLocale, flags, wide.data(), static_cast<int>(wide.size()),
                      mapped.data(), length, nullptr, nullptr, 0);
  if (written <= 0) return std::nullopt;
  mapped.resize(static_cast<size_t>(written));
  return win32::Narrow(mapped);
}

class TSystemScriptTables final : public TScriptTables {
 public:
  std::string ToTraditional(std::string_view utf8) const override {
    return ConvertTextRuns(
        utf8, [](std::string_view run) { return Map(run, LCMAP_TRADITIONAL_CHINESE); });
  }
  std::string ToSimplified(std::string_view utf8) const override {
    return ConvertTextRuns(utf8,
                           [](std::string_view run) { return Map(run, LCMAP_SIMPLIFIED_CHINESE); });
  }
};

}  // namespace

std::unique_ptr<TScriptTables> OpenScriptTables(std::string* why) {
  // "报表" (report) is "報表" in the traditional script: a system that maps it has the tables.
  const std::string simplified = "\xE6\x8A\xA5\xE8\xA1\xA8";
  const std::string traditional = "\xE5\xA0\xB1\xE8\xA1\xA8";
  const std::optional<std::string> there = Map(simplified, LCMAP_TRADITIONAL_CHINESE);
  const std::optional<std::string> back = Map(traditional, LCMAP_SIMPLIFIED_CHINESE);
  if (!there || !back) {
    if (why) *why = "the system's LCMapStringEx refuses the simplified/traditional mapping";
    return nullptr;
  }
  if (*there != traditional || *back != simplified) {
    if (why) *why = "the system's LCMapStringEx returns the text without converting the script";
    return nullptr;
  }
  return std::make_unique<TSystemScriptTables>();
}

}  // namespace zor
