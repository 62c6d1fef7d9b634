// Key-level access to the registry the program's settings live in, one key or value at a
// time, so that the same callers work on a store of hive files and on a system registry
// (where a whole root cannot be read at once). `CurrentRegistryKeys` picks the store: the hive
// files (registry_store.h) on Linux; on Windows the system's registry, unless a test or
// $ZOR_REGISTRY_DIR points the store at a folder of hive files, which then stands in for it.
// Paths are from the root, without a leading backslash; "" is the root. Failures to write
// raise `ERegistryError`; a damaged hive file raises `ERegistryFileError`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_file_parser.h"
#include "platform/registry_hive.h"
#include "platform/registry_root.h"

namespace zor {

class TRegistryKeys {
 public:
  virtual ~TRegistryKeys() = default;

  // The key with its values in stored order (its `Path` as stored where the store keeps
  // the spelling), or nothing when it does not exist.
  virtual std::optional<RegKeyNode> ReadKey(RegRoot root, std::string_view path) const = 0;
  // The last parts of the key's direct subkeys (none when it does not exist).
  virtual std::vector<std::string> SubKeyNames(RegRoot root, std::string_view path) const = 0;
  // Whether this process can create keys and set values under the root: for the machine
  // and the user, whether their "Software" key opens with full access.
  virtual bool CanWrite(RegRoot root) const = 0;

  // Creates the key and its missing parents (nothing happens when it exists).
  virtual void CreateKey(RegRoot root, std::string_view path) = 0;
  // Sets a value. A missing key is created first when `createKey`; otherwise nothing is
  // written and the answer is false.
  virtual bool SetValue(RegRoot root, std::string_view path, std::string_view name,
                        const RegValue& value, bool createKey) = 0;
  // False when the key or the value did not exist.
  virtual bool DeleteValue(RegRoot root, std::string_view path, std::string_view name) = 0;
  // Removes every value of the key; false when the key does not exist.
  virtual bool ClearValues(RegRoot root, std::string_view path) = 0;
  // Removes the key and everything below it; false when it did not exist. The root itself is
  // never removed.
  virtual bool DeleteKey(RegRoot root, std::string_view path) = 0;
  // Applies the changes of a registry file that belong to `root`, in file order.
  virtual void ApplyFile(const RegFile& file, RegRoot root) = 0;

  bool KeyExists(RegRoot root, std::string_view path) const {
    return ReadKey(root, path).has_value();
  }
  std::optional<RegValue> ReadValue(RegRoot root, std::string_view path,
                                    std::string_view name) const;
};

// The store of hive files (registry_store.h), on every platform.
TRegistryKeys& HiveRegistryKeys();
// The store in use now (see above).
TRegistryKeys& CurrentRegistryKeys();

}  // namespace zor
