// The registry on Windows: settings and the registry tool reach the system's own registry
// (UTF-16 there, typed values as the system keeps them), and a test's folder of hive files
// still stands in for it. Each case works below a key of its own and removes it afterwards.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry_error.h"
#include "platform/registry_keys.h"
#include "platform/zor_registry.h"
#include "reg_command.h"
#include "support/registry_test_dir.h"
#include "support/temp_folder.h"

// After the program's headers: its registry access names are macros here.
#include <windows.h>

namespace zor {
namespace {

struct ToolResult {
  int Code;
  std::string Out, Err;
};

ToolResult RunTool(std::vector<std::string> args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = RunRegCommand(args, in, out, err);
  return {code, out.str(), err.str()};
}

// A key of this test's own under "Software" of the user and of the machine.
class Win32Registry : public ::testing::Test {
 protected:
  Win32Registry()
      : Name("ZorTest-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        Path("Software\\" + Name) {}
  ~Win32Registry() override {
    const std::wstring wide(Path.begin(), Path.end());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide.c_str());
  }

  // What the system itself holds, read past the program's own code.
  static std::wstring SystemString(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
      return L"<missing>";
    return buffer;
  }
  std::wstring WidePath() const { return std::wstring(Path.begin(), Path.end()); }

  const std::string Name;
  const std::string Path;
};

TEST_F(Win32Registry, SettingsReachTheSystemRegistryInUtf16AndComeBackTyped) {
  TZORRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  ASSERT_TRUE(reg.OpenKey("\\" + Path + "\\DK880", true));
  const RegValue kValues[] = {
      RegValue::String("数据库 ü"),   RegValue::String("%TEMP%\\zor", kRegExpandSz),
      RegValue::Dword(0xFFFFFFFF),    RegValue::Qword(10000000000ULL),
      RegValue::Binary({1, 0, 0xFF}), RegValue::MultiString({"s1", "服务器"}),
      RegValue{kRegDword, {1, 2}},  // an odd size passes through unchanged
  };
  for (size_t i = 0; i < std::size(kValues); ++i)
    reg.WriteValue("V" + std::to_string(i), kValues[i]);
  reg.WriteString("", "default");

  // The system sees the text as UTF-16, not the UTF-8 bytes read in some code page.
  EXPECT_EQ(SystemString(HKEY_CURRENT_USER, WidePath() + L"\\DK880", L"V0"), L"数据库 ü");
  EXPECT_EQ(SystemString(HKEY_CURRENT_USER, WidePath() + L"\\DK880", L""), L"default");

  TZORRegistry reader(RegRoot::CurrentUser, KEY_READ);
  ASSERT_TRUE(reader.OpenKey("\\" + Path + "\\dk880", false));  // names ignore case
  for (size_t i = 0; i < std::size(kValues); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.ReadValue("v" + std::to_string(i)), kValues[i]);
  }
  EXPECT_EQ(reader.ReadIntegerDef("V2", 0), -1);
  EXPECT_EQ(reader.ReadStringDef("Missing", "dflt"), "dflt");
  EXPECT_EQ(reader.GetValueNames().size(), std::size(kValues) + 1);
  EXPECT_THROW(reader.WriteInteger("V2", 1), ERegistryError);

  ASSERT_TRUE(reg.OpenKey("\\" + Path, false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"DK880"});
  EXPECT_FALSE(reg.DeleteValue("Missing"));
  EXPECT_TRUE(reg.DeleteKey("DK880"));
  EXPECT_FALSE(reg.KeyExists("\\" + Path + "\\DK880"));
  EXPECT_FALSE(reg.DeleteKey("DK880"));
}

TEST_F(Win32Registry, AUserWorkingFromHkcuReadsTheMachinesDefaultsAndWritesHisOwn) {
  ASSERT_TRUE(TZORRegistry::CanWriteHKLM()) << "Wine and an administrator can write HKLM";
  TZORRegistry machine(RegRoot::LocalMachine, KEY_ALL_ACCESS);
  ASSERT_TRUE(machine.OpenKey("\\" + Path, true));
  machine.WriteString("ZORPath", "C:\\ZOR");

  TZORRegistry user(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  user.SetMachineDefaults(true);
  ASSERT_TRUE(user.OpenKey("\\" + Path, false));  // only the machine has the key
  EXPECT_EQ(user.ReadStringDef("ZORPath", ""), "C:\\ZOR");
  user.WriteString("ZORPath", "D:\\Mine");
  EXPECT_EQ(SystemString(HKEY_CURRENT_USER, WidePath(), L"ZORPath"), L"D:\\Mine");
  EXPECT_EQ(SystemString(HKEY_LOCAL_MACHINE, WidePath(), L"ZORPath"), L"C:\\ZOR");
}

TEST_F(Win32Registry, ToolWorksOnTheSystemRegistryWithTheSameSyntax) {
  const std::string key = "HKCU\\" + Path;
  const std::string shown = "HKEY_CURRENT_USER\\" + Path;
  EXPECT_EQ(RunTool({"add", key + "\\Sub", "/v", "Port", "/t", "REG_DWORD", "/d", "768"}).Code, 0);
  EXPECT_EQ(RunTool({"add", key, "/v", "Name", "/d", "名字"}).Code, 0);
  EXPECT_EQ(SystemString(HKEY_CURRENT_USER, WidePath(), L"Name"), L"名字");
  EXPECT_EQ(RunTool({"query", key}).Out,
            "\n" + shown + "\n    Name    REG_SZ    名字\n\n" + shown + "\\Sub\n");
  EXPECT_EQ(RunTool({"query", key, "/v", "Port", "/s"}).Out,
            "\n" + shown +
                "\\Sub\n    Port    REG_DWORD    0x300\n\nEnd of search: 1 match(es) "
                "found.\n");

  // Export, remove, import: the same keys and values come back.
  testing::TempFolder folder;
  const std::string file = folder.Path() + "export.reg";
  ASSERT_EQ(RunTool({"export", key, file, "/y"}).Code, 0);
  const std::string before = RunTool({"query", key, "/s"}).Out;
  ASSERT_EQ(RunTool({"delete", key, "/f"}).Code, 0);
  EXPECT_EQ(RunTool({"query", key}).Err,
            "ERROR: The system was unable to find the specified registry key or value.\n");
  ASSERT_EQ(RunTool({"import", file}).Code, 0);
  EXPECT_EQ(RunTool({"query", key, "/s"}).Out, before);

  EXPECT_EQ(RunTool({"delete", key, "/va", "/f"}).Code, 0);
  EXPECT_EQ(RunTool({"query", key}).Out, "\n" + shown + "\n" + shown + "\\Sub\n");
  EXPECT_EQ(RunTool({"delete", key + "\\Sub", "/v", "Nope", "/f"}).Code, 1);
}

TEST_F(Win32Registry, ARootOfTheSystemRegistryIsNeverWiped) {
  ASSERT_EQ(RunTool({"add", "HKCU\\" + Path, "/v", "Kept", "/d", "yes"}).Code, 0);
  EXPECT_THROW(CurrentRegistryKeys().DeleteKey(RegRoot::CurrentUser, ""), ERegistryError);
  EXPECT_EQ(SystemString(HKEY_CURRENT_USER, WidePath(), L"Kept"), L"yes");
}

TEST_F(Win32Registry, AFolderOfHiveFilesStandsInForTheSystemRegistry) {
  {
    testing::RegistryTestDir dir;
    TZORRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey("\\" + Path, true));
    reg.WriteString("InHive", "x");
    std::ifstream hive(dir.Path + "/HKCU.reg", std::ios::binary);
    std::stringstream text;
    text << hive.rdbuf();
    EXPECT_NE(text.str().find("InHive"), std::string::npos);
  }
  EXPECT_FALSE(CurrentRegistryKeys().KeyExists(RegRoot::CurrentUser, Path));
}

}  // namespace
}  // namespace zor

#endif  // _WIN32
