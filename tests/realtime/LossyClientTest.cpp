// The game's realtime client on a bad network, black box: through a relay that loses one datagram in
// five each way, idle clients (nothing but the link's own pings, the quietest a connection gets)
// keep their connections to the real fourinarow-server for longer than many silence limits, so that
// the limit that finds a dead server soon does not cut a player on a lossy link.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RealtimeTestSupport.h"
#include "online/UdpRelay.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 16;
// Several silence limits of idle time per client.
constexpr auto HOLD = std::chrono::seconds(25);

TEST(LossyClientTest, IdleClientsOnALinkLosingAFifthOfItsDatagramsKeepTheirConnections) {
  ServerProcess server(
      {.dbPath = "", .extraArgs = {"--login-limit", "0", "--account-limit", "0", "--log-level", "warning"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  std::vector<Account> accounts;
  for (int i = 0; i < CLIENTS; ++i) {
    accounts.push_back(LoginAccount(server, "device-lossy-" + std::to_string(i)));
    ASSERT_FALSE(accounts.back().ticket.empty());
  }
  UdpRelay relay;
  ASSERT_TRUE(relay.Start());
  relay.SetTarget(accounts.front().port);
  relay.SetLoss(0.2);

  std::vector<std::unique_ptr<TestClient>> clients;
  for (Account account : accounts) {
    account.host = "127.0.0.1";
    account.port = relay.port();
    clients.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(clients.back()->Connect(account));
    clients.back()->client.SetKeepAlive(20);  // as during a match
  }
  auto serviceAll = [&] {
    for (auto& c : clients) c->client.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a frame's pace, not a wait for time
  };
  // Getting in: a handshake lost past the connect time-out is started again, as the game would.
  const auto inBy = Clock::now() + std::chrono::seconds(90);
  auto allIn = [&] {
    for (auto& c : clients) {
      if (c->lobbyJoins == 0) return false;
    }
    return true;
  };
  while (!allIn() && Clock::now() < inBy) {
    serviceAll();
    for (size_t i = 0; i < clients.size(); ++i) {
      TestClient& c = *clients[i];
      if (c.lobbyJoins == 0 && !c.disconnects.empty()) {
        c.disconnects.clear();
        Account account = accounts[i];
        account.host = "127.0.0.1";
        account.port = relay.port();
        ASSERT_TRUE(c.Connect(account));
      }
    }
  }
  ASSERT_TRUE(allIn()) << "not every client got in through the lossy relay";

  // Idle: only pings and their acknowledgements cross the relay, a fifth of them lost each way.
  const int droppedBefore = relay.Dropped();
  const auto until = Clock::now() + HOLD;
  while (Clock::now() < until) serviceAll();
  EXPECT_GT(relay.Dropped(), droppedBefore);
  int lost = 0;
  for (auto& c : clients) lost += static_cast<int>(c->disconnects.size());
  EXPECT_EQ(lost, 0) << "connections given up on a live server";
  for (auto& c : clients) EXPECT_TRUE(c->client.IsConnectedAndReady());
}

}  // namespace
}  // namespace fourinarow
