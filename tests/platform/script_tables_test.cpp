// The simplified <-> traditional tables (OpenCC; the system's mapping on Windows): both
// directions, text that is not well-formed UTF-8 or holds NULs passes around the converted
// runs, a run the system refuses stays as it was, and a folder without the tables' files
// means no tables.
#include "platform/script_tables.h"

#include <gtest/gtest.h>

#include "platform/text_runs.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zor {
namespace {

using testing::ScopedEnv;
using namespace std::string_literals;

TEST(ScriptTablesTest, ConvertsBothWaysAndKeepsWhatIsNotText) {
  std::string why;
  const std::unique_ptr<TScriptTables> tables = OpenScriptTables(&why);
  if (!tables) GTEST_SKIP() << "no conversion tables on this machine: " << why;
  struct Case {
    std::string Simplified;
    std::string Traditional;
  } const kCases[] = {
      {"客户端报表.dat", "客戶端報表.dat"},
      {"ZORSys.ini", "ZORSys.ini"},
      {"", ""},
      // A NUL and bytes that are not UTF-8 stay where they are; the text around them converts.
      {std::string("报\0表", 7), std::string("報\0表", 7)},
      {"报\xFF\xE6表", "報\xFF\xE6表"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(tables->ToTraditional(c.Simplified), c.Traditional);
    EXPECT_EQ(tables->ToSimplified(c.Traditional), c.Simplified);
  }
}

TEST(ScriptTablesTest, OnlyRunsOfRealTextReachTheConversionAndARefusedRunStays) {
  std::vector<std::string> seen;
  // The conversion marks the runs it takes and refuses the ones that start with "x".
  const auto convert = [&](std::string_view run) -> std::optional<std::string> {
    seen.emplace_back(run);
    if (run.starts_with("x")) return std::nullopt;
    return "<" + std::string(run) + ">";
  };
  const std::string text = "ab报\0表\xFFx表 z"s;
  EXPECT_EQ(ConvertTextRuns(text, convert), "<ab报>\0<表>\xFFx表 z"s);
  EXPECT_EQ(seen, (std::vector<std::string>{"ab报", "表", "x表 z"}));
  seen.clear();
  EXPECT_EQ(ConvertTextRuns("plain ascii", convert), "plain ascii");  // nothing to convert
  EXPECT_TRUE(seen.empty());
}

TEST(ScriptTablesTest, AFolderWithoutTheTablesMeansNoTables) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows converts through the system, without table files";
#endif
  testing::TempFolder empty;
  ScopedEnv folder("ZOR_SCRIPT_TABLES", empty.Path().c_str());
  std::string why;
  EXPECT_EQ(OpenScriptTables(&why), nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace zor
