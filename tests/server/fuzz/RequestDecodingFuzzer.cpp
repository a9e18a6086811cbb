// libFuzzer target for the back end's request decoding: any bytes as the body of any operation must
// give a request or an ApiError with code 1000, never a crash, a hang or an exception.
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DFOURINAROW_FUZZ=ON
//   cmake --build build-fuzz --target request_decoding_fuzzer
//   build-fuzz/bin/request_decoding_fuzzer -max_len=70000 -max_total_time=60 \
//       $(mktemp -d) tests/server/fuzz/corpus
// The first byte of an input picks the operation; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/ErrorCodes.h"
#include "server/backend/Requests.h"

namespace {
using namespace fourinarow::server;

template <typename Request>
void Check(const nlohmann::json& body) {
  Request request;
  if (auto error = Decode(body, request)) {
    if (error->code != fourinarow::protocol::ErrorCode::InvalidParams) std::abort();
    (void)error->ToJson().dump();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::json body;
  if (auto error = ParseBody(text, body)) {
    if (error->code != fourinarow::protocol::ErrorCode::InvalidParams) std::abort();
    return 0;
  }
  switch (selector % 12) {
    case 0: Check<LoginRequest>(body); break;
    case 1: Check<UpdateDisplayNameRequest>(body); break;
    case 2: Check<UpdatePlayerDataRequest>(body); break;
    case 3: Check<GetPlayerDataRequest>(body); break;
    case 4: Check<CurrencyRequest>(body); break;
    case 5: Check<UpdateStatisticsRequest>(body); break;
    case 6: Check<GetStatisticsRequest>(body); break;
    case 7: {
      LeaderboardRequest request;
      if (auto error = Decode(body, request, (selector & 0x80) != 0)) (void)error->ToJson().dump();
      break;
    }
    case 8: Check<FriendRequest>(body); break;
    case 9: {
      WriteEventRequest request;
      // What is stored is the dump of the accepted body: it must be writable.
      if (!Decode(body, request)) (void)request.body.dump();
      break;
    }
    case 10: Check<TitleNewsRequest>(body); break;
    default: (void)body.dump(); break;
  }
  return 0;
}
