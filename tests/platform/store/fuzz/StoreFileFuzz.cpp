// libFuzzer target for the key-value store's file reader. Any text is either refused with a reason
// or read into values that write out and read back to the very same text.
//
//   mkdir -p /tmp/fuzz_store_file && build/bin/fuzz_store_file -max_total_time=60 /tmp/fuzz_store_file tests/platform/store/fuzz/corpus
//   (new inputs go to the first folder; the second holds the seeds)
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/store/KeyValueStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fourinarow::KeyValueStore;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fourinarow::Result<KeyValueStore::Values> values = KeyValueStore::ParseFileText(text);
  if (!values.ok()) {
    if (values.status().message().empty()) std::abort();
    return 0;
  }
  const std::string written = KeyValueStore::ToFileText(*values);
  fourinarow::Result<KeyValueStore::Values> again = KeyValueStore::ParseFileText(written);
  if (!again.ok() || KeyValueStore::ToFileText(*again) != written) std::abort();
  return 0;
}
