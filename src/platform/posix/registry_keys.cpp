// On Linux the hive files are the registry.
#include "platform/registry_keys.h"

namespace zor {

TRegistryKeys& CurrentRegistryKeys() {
  return HiveRegistryKeys();
}

}  // namespace zor
