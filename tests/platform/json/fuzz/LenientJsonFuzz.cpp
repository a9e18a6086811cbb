// libFuzzer target for the lenient JSON reader. Beyond "no crash, no hang", every accepted text must
// give a value that prints as strict JSON and reads back equal.
//
//   mkdir -p /tmp/fuzz_lenient_json && build/bin/fuzz_lenient_json -max_total_time=60 /tmp/fuzz_lenient_json tests/platform/json/fuzz/corpus
//   (new inputs go to the first folder; the second holds the seeds)
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/LenientJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fourinarow::Result<nlohmann::json> doc = fourinarow::ParseLenientJson(text);
  if (!doc.ok()) {
    if (doc.status().message().empty()) std::abort();
    return 0;
  }
  const std::string written = doc->dump();  // throws (and so fails) on text that is not UTF-8
  if (nlohmann::json::parse(written) != *doc) std::abort();
  return 0;
}
