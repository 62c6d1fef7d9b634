// The key-level operations on the store of hive files: each change is one update of the
// root's hive under its lock (registry_store.h), so a change is whole or not made at all.
#include "platform/registry_keys.h"
#include "platform/registry_store.h"

namespace zor {

std::optional<RegValue> TRegistryKeys::ReadValue(RegRoot root, std::string_view path,
                                                 std::string_view name) const {
  const std::optional<RegKeyNode> key = ReadKey(root, path);
  if (!key) return std::nullopt;
  const RegNamedValue* value = key->FindValue(name);
  if (!value) return std::nullopt;
  return value->Value;
}

namespace {

class THiveRegistryKeys final : public TRegistryKeys {
 public:
  std::optional<RegKeyNode> ReadKey(RegRoot root, std::string_view path) const override {
    const RegHive hive = LoadHive(root);
    const RegKeyNode* node = hive.FindKey(path);
    if (!node) return std::nullopt;
    return *node;
  }

  std::vector<std::string> SubKeyNames(RegRoot root, std::string_view path) const override {
    return LoadHive(root).SubKeyNames(path);
  }

  bool CanWrite(RegRoot root) const override { return CanWriteHive(root); }

  void CreateKey(RegRoot root, std::string_view path) override {
    UpdateHive(root, [&](RegHive& hive) {
      if (hive.FindKey(path)) return false;
      hive.CreateKey(path);
      return true;
    });
  }

  bool SetValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value,
                bool createKey) override {
    bool set = false;
    UpdateHive(root, [&](RegHive& hive) {
      const RegKeyNode* node = hive.FindKey(path);
      if (!node && !createKey) return false;
      set = true;
      if (node)
        if (const RegNamedValue* old = node->FindValue(name); old && old->Value == value)
          return false;
      hive.SetValue(path, name, value);
      return true;
    });
    return set;
  }

  bool DeleteValue(RegRoot root, std::string_view path, std::string_view name) override {
    bool deleted = false;
    UpdateHive(root, [&](RegHive& hive) { return deleted = hive.DeleteValue(path, name); });
    return deleted;
  }

  bool ClearValues(RegRoot root, std::string_view path) override {
    bool found = false;
    UpdateHive(root, [&](RegHive& hive) {
      if (!hive.FindKey(path)) return false;
      found = true;
      hive.CreateKey(path).Values.clear();
      return true;
    });
    return found;
  }

  bool DeleteKey(RegRoot root, std::string_view path) override {
    bool deleted = false;
    UpdateHive(root, [&](RegHive& hive) { return deleted = hive.DeleteKey(path); });
    return deleted;
  }

  void ApplyFile(const RegFile& file, RegRoot root) override {
    UpdateHive(root, [&](RegHive& hive) {
      ApplyRegFile(file, root, hive);
      return true;
    });
  }
};

}  // namespace

TRegistryKeys& HiveRegistryKeys() {
  static THiveRegistryKeys keys;
  return keys;
}

}  // namespace zor
