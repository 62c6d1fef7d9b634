// The conversion tables through OpenCC (Debian's libopencc-dev and its data). A build
// without the library (ZOR_HAVE_OPENCC unset) has no tables.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/script_tables.h"
#include "platform/text_runs.h"

#ifdef ZOR_HAVE_OPENCC
#include <opencc/opencc.h>
#endif

namespace zor {

#ifdef ZOR_HAVE_OPENCC
namespace {

constexpr const char* kDefaultTablesFolder = "/usr/share/opencc";
constexpr const char* kToTraditionalConfig = "s2t.json";
constexpr const char* kToSimplifiedConfig = "t2s.json";

class TOpenccTables : public TScriptTables {
 public:
  TOpenccTables(opencc_t toTraditional, opencc_t toSimplified)
      : Traditional(toTraditional), Simplified(toSimplified) {}
  ~TOpenccTables() override {
    opencc_close(Traditional);
    opencc_close(Simplified);
  }
  TOpenccTables(const TOpenccTables&) = delete;
  TOpenccTables& operator=(const TOpenccTables&) = delete;

  std::string ToTraditional(std::string_view utf8) const override { return Run(Traditional, utf8); }
  std::string ToSimplified(std::string_view utf8) const override { return Run(Simplified, utf8); }

 private:
  // The library takes well-formed text without NULs: those runs are converted, the bytes
  // between them kept as they are.
  static std::string Run(opencc_t table, std::string_view text) {
    return ConvertTextRuns(text, [&](std::string_view run) -> std::optional<std::string> {
      char* converted = opencc_convert_utf8(table, run.data(), run.size());
      if (converted == nullptr) return std::nullopt;
      std::string result(converted);
      opencc_convert_utf8_free(converted);
      return result;
    });
  }

  opencc_t Traditional;
  opencc_t Simplified;
};

opencc_t OpenTable(const std::string& folder, const char* config) {
  const std::string path = folder + "/" + config;
  return opencc_open(path.c_str());
}

bool Opened(opencc_t table) {
  return table != reinterpret_cast<opencc_t>(-1) && table != nullptr;
}

}  // namespace

std::unique_ptr<TScriptTables> OpenScriptTables(std::string* why) {
  const char* configured = std::getenv("ZOR_SCRIPT_TABLES");
  const std::string folder = configured != nullptr ? configured : kDefaultTablesFolder;
  if (folder.empty()) {
    if (why) *why = "no folder of conversion tables is set";
    return nullptr;
  }
  opencc_t toTraditional = OpenTable(folder, kToTraditionalConfig);
  if (!Opened(toTraditional)) {
    if (why) *why = "cannot load " + folder + "/" + kToTraditionalConfig;
    return nullptr;
  }
  opencc_t toSimplified = OpenTable(folder, kToSimplifiedConfig);
  if (!Opened(toSimplified)) {
    opencc_close(toTraditional);
    if (why) *why = "cannot load " + folder + "/" + kToSimplifiedConfig;
    return nullptr;
  }
  return std::make_unique<TOpenccTables>(toTraditional, toSimplified);
}

#else

std::unique_ptr<TScriptTables> OpenScriptTables(std::string* why) {
  if (why) *why = "built without OpenCC";
  return nullptr;
}

#endif

}  // namespace zor
