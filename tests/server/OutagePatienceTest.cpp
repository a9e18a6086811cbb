// A storage call during an outage: tried again until it succeeds within the patience, failing after
// it, and failing at once for later callers while the same outage lasts. A virtual clock that the
// pauses move.
#include <gtest/gtest.h>

#include <vector>

#include "server/storage/OutagePatience.h"

namespace fourinarow::server {
namespace {

struct VirtualTime {
  int64_t nowMs = 0;
  std::vector<int64_t> pauses;
  OutagePatience Patience(int64_t patienceMs) {
    return OutagePatience(
        patienceMs, [this] { return nowMs; },
        [this](int64_t ms) {
          pauses.push_back(ms);
          nowMs += ms;
        });
  }
};

// A storage that fails its first `failures` calls.
struct FlakyStorage {
  int failures = 0;
  int calls = 0;
  Result<int> Read() {
    ++calls;
    if (calls <= failures) return Status(static_cast<int>(StatusCode::Unavailable), "the database is restarting");
    return 42;
  }
};

TEST(OutagePatienceTest, ACallIsTriedAgainWithGrowingPausesUntilItSucceedsOrThePatienceIsSpent) {
  struct Case {
    const char* name;
    int failures;
    bool ok;
    int calls;
    std::vector<int64_t> pauses;
  };
  const Case cases[] = {
      {"no outage", 0, true, 1, {}},
      {"two failures", 2, true, 3, {50, 100}},
      {"an outage within the patience", 6, true, 7, {50, 100, 200, 400, 800, 1000}},
      {"an outage past the patience", 1000, false, 8, {50, 100, 200, 400, 800, 1000, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    OutagePatience patience = time.Patience(3000);
    FlakyStorage storage{c.failures};
    Result<int> read = patience.Call<int>([&] { return storage.Read(); });
    EXPECT_EQ(read.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(read.status().message(), "the database is restarting");
    }
    EXPECT_EQ(storage.calls, c.calls);
    EXPECT_EQ(time.pauses, c.pauses);
  }
}

TEST(OutagePatienceTest, OnceAnOutageOutlastedThePatienceLaterCallsFailAtOnceUntilOneSucceeds) {
  VirtualTime time;
  OutagePatience patience = time.Patience(3000);
  FlakyStorage down{1000};
  EXPECT_FALSE(patience.Call<int>([&] { return down.Read(); }).ok());
  const size_t pauses = time.pauses.size();
  const int calls = down.calls;
  EXPECT_FALSE(patience.Call<int>([&] { return down.Read(); }).ok());
  EXPECT_EQ(down.calls, calls + 1) << "one try, no wait: the outage is already older than the patience";
  EXPECT_EQ(time.pauses.size(), pauses);

  FlakyStorage back{0};
  EXPECT_TRUE(patience.Call<int>([&] { return back.Read(); }).ok());
  FlakyStorage blip{2};
  EXPECT_TRUE(patience.Call<int>([&] { return blip.Read(); }).ok()) << "a new outage gets the whole patience again";
  EXPECT_EQ(blip.calls, 3);
}

}  // namespace
}  // namespace fourinarow::server
