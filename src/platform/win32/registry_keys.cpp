// The registry on Windows: the system's own, through the W functions (names and paths in
// UTF-16 there, UTF-8 in the program). Values pass as the raw bytes the system keeps, so
// every type goes through unchanged. When a test or $ZOR_REGISTRY_DIR chose a folder of hive
// files, that store stands in for the system's registry, as on Linux.
#include <windows.h>

#include "base/format.h"
#include "platform/last_error.h"
#include "platform/registry_error.h"
#include "platform/registry_keys.h"
#include "platform/registry_names.h"
#include "platform/registry_store.h"
#include "platform/win32/wide_text.h"

namespace zor {
namespace {

HKEY RootHandle(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegRoot::ClassesRoot:
      break;
  }
  return HKEY_CLASSES_ROOT;
}

std::string KeyText(RegRoot root, std::string_view path) {
  return path.empty() ? std::string(RegRootLongName(root))
                      : std::string(RegRootLongName(root)) + kRegPathSeparator + std::string(path);
}

[[noreturn]] void Raise(std::string_view what, RegRoot root, std::string_view path, LSTATUS error) {
  throw ERegistryError(
      Format("Cannot %s \"%s\": %s (%d)",
             {what, KeyText(root, path), SystemErrorMessage(static_cast<uint32_t>(error)),
              static_cast<uint32_t>(error)}));
}

bool IsMissing(LSTATUS status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (Value) ::RegCloseKey(Value);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &Value; }
  HKEY Get() const { return Value; }

 private:
  HKEY Value = nullptr;
};

// Opens an existing key; false when it is missing. Other failures raise.
bool OpenExisting(RegRoot root, std::string_view path, REGSAM access, Key& key) {
  const LSTATUS status =
      ::RegOpenKeyExW(RootHandle(root), win32::Wide(path).c_str(), 0, access, key.Out());
  if (status == ERROR_SUCCESS) return true;
  if (IsMissing(status)) return false;
  Raise("open the registry key", root, path, status);
}

class TSystemRegistryKeys final : public TRegistryKeys {
 public:
  std::optional<RegKeyNode> ReadKey(RegRoot root, std::string_view path) const override {
    Key key;
    if (!OpenExisting(root, path, KEY_QUERY_VALUE, key)) return std::nullopt;
    RegKeyNode node{std::string(path), {}};
    std::wstring name;
    std::vector<uint8_t> data;
    for (DWORD index = 0;;) {
      DWORD maxName = 0, maxData = 0;
      LSTATUS status = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, &maxName, &maxData, nullptr, nullptr);
      if (status != ERROR_SUCCESS) Raise("read the registry key", root, path, status);
      name.resize(maxName + 1);
      data.resize(maxData);
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD dataLength = static_cast<DWORD>(data.size());
      DWORD type = 0;
      status = ::RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type,
                               data.empty() ? nullptr : data.data(), &dataLength);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) continue;  // grew meanwhile: measure again
      if (status != ERROR_SUCCESS) Raise("read the values of", root, path, status);
      data.resize(dataLength);
      node.Values.push_back(
          {win32::Narrow(std::wstring_view(name.data(), nameLength)), RegValue{type, data}});
      ++index;
    }
    return node;
  }

  std::vector<std::string> SubKeyNames(RegRoot root, std::string_view path) const override {
    Key key;
    std::vector<std::string> names;
    if (!OpenExisting(root, path, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key)) return names;
    std::wstring name;
    for (DWORD index = 0;;) {
      DWORD maxName = 0;
      LSTATUS status = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, &maxName,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) Raise("read the registry key", root, path, status);
      name.resize(maxName + 1);
      DWORD length = static_cast<DWORD>(name.size());
      status = ::RegEnumKeyExW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                               nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) continue;
      if (status != ERROR_SUCCESS) Raise("read the subkeys of", root, path, status);
      names.push_back(win32::Narrow(std::wstring_view(name.data(), length)));
      ++index;
    }
    return names;
  }

  bool CanWrite(RegRoot root) const override {
    // The machine's and the user's settings live under "Software"; the classes root has none.
    const wchar_t* path = root == RegRoot::ClassesRoot ? L"" : L"Software";
    Key key;
    return ::RegOpenKeyExW(RootHandle(root), path, 0, KEY_ALL_ACCESS, key.Out()) == ERROR_SUCCESS;
  }

  void CreateKey(RegRoot root, std::string_view path) override {
    Key key;
    Create(root, path, KEY_CREATE_SUB_KEY, key);
  }

  bool SetValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value,
                bool createKey) override {
    Key key;
    if (createKey)
      Create(root, path, KEY_SET_VALUE, key);
    else if (!OpenExisting(root, path, KEY_SET_VALUE, key))
      return false;
    const LSTATUS status = ::RegSetValueExW(key.Get(), win32::Wide(name).c_str(), 0, value.Type,
                                            value.Data.empty() ? nullptr : value.Data.data(),
                                            static_cast<DWORD>(value.Data.size()));
    if (status != ERROR_SUCCESS)
      Raise(Format("set the value \"%s\" of", {name}), root, path, status);
    return true;
  }

  bool DeleteValue(RegRoot root, std::string_view path, std::string_view name) override {
    Key key;
    if (!OpenExisting(root, path, KEY_SET_VALUE, key)) return false;
    const LSTATUS status = ::RegDeleteValueW(key.Get(), win32::Wide(name).c_str());
    if (IsMissing(status)) return false;
    if (status != ERROR_SUCCESS)
      Raise(Format("delete the value \"%s\" of", {name}), root, path, status);
    return true;
  }

  bool ClearValues(RegRoot root, std::string_view path) override {
    const std::optional<RegKeyNode> node = ReadKey(root, path);
    if (!node) return false;
    for (const RegNamedValue& v : node->Values) DeleteValue(root, path, v.Name);
    return true;
  }

  bool DeleteKey(RegRoot root, std::string_view path) override {
    // A whole root of the system's registry is never wiped, whatever a caller or a file asks.
    if (path.empty())
      throw ERegistryError(Format("Cannot delete the root \"%s\"", {KeyText(root, path)}));
    const LSTATUS status = ::RegDeleteTreeW(RootHandle(root), win32::Wide(path).c_str());
    if (IsMissing(status)) return false;
    if (status != ERROR_SUCCESS) Raise("delete the registry key", root, path, status);
    return true;
  }

  void ApplyFile(const RegFile& file, RegRoot root) override {
    for (const RegFileKey& key : file.Keys) {
      if (key.Root != root) continue;
      if (key.Delete) {
        DeleteKey(root, key.Path);
        continue;
      }
      CreateKey(root, key.Path);
      for (const RegFileValue& v : key.Values) {
        if (v.Delete)
          DeleteValue(root, key.Path, v.Name);
        else
          SetValue(root, key.Path, v.Name, v.Value, true);
      }
    }
  }

 private:
  static void Create(RegRoot root, std::string_view path, REGSAM access, Key& key) {
    const LSTATUS status =
        ::RegCreateKeyExW(RootHandle(root), win32::Wide(path).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, access, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS) Raise("create the registry key", root, path, status);
  }
};

}  // namespace

TRegistryKeys& CurrentRegistryKeys() {
  static TSystemRegistryKeys system;
  if (RegistryDirIsChosen()) return HiveRegistryKeys();
  return system;
}

}  // namespace zor
