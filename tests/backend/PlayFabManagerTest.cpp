// The back-end session over a fake back end: the guest login and the player data it brings, login
// errors, the display name, the player-data writer's retries, the guards, statistics, the disguise
// profiles, friends, telemetry and news.
#include <gtest/gtest.h>

#include "BackendFixture.h"
#include "protocol/ErrorCodes.h"

namespace fourinarow::testing {
namespace {

using nlohmann::json;

// Drives the manager against the fake back end: a test sets the answers and errors, calls LogIn or
// a manager method, lets the queued answers run with Settle or engine.Advance, then compares the
// recorded requests, the profile and preference values, and the dialogs. SetUp builds the manager
// and subscribes to the setup event before any login, so no outcome is missed. Requests, log lines
// and dialogs pile up within a test, which is why many cases clear them between the login and the
// step they examine.
class PlayFabManagerTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    Build();
    _setup = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool ok) { setupEvents.push_back(ok); });
  }
  // Puts the record into the login reply, so it must be called before LogIn to have an effect.
  // Data of other players goes into backend.playerDataById instead.
  void StoreData(const std::string& key, const std::string& value, DataVisibility visibility = DataVisibility::Private) {
    backend.loginResult.info.playerData[key] = {value, visibility};
  }
  // Returns just the bodies of the events with this name, in the order sent. An empty list means
  // that no such event was requested.
  std::vector<json> Events(const std::string& name) {
    std::vector<json> out;
    for (const json& args : backend.ArgsOf("WriteEvent"))
      if (args["name"] == name) out.push_back(args["body"]);
    return out;
  }
  // One entry per setup event: true with a session, false when the run goes on without one.
  // Staying empty is a result too, as a first-time login that fails raises no event.
  std::vector<bool> setupEvents;

 private:
  Subscription _setup;
};

TEST_F(PlayFabManagerTest, AFirstLoginWritesExactlyTheStartingPlayerData) {
  // Picked before the login, so the starting data must carry "4" rather than the default "0".
  manager->guestAvatarIndex = 4;
  LogIn();
  EXPECT_EQ(backend.ArgsOf("LoginWithCustomId").at(0), (json{{"customId", "device-1"}, {"createAccount", true}}));
  std::vector<json> writes = backend.DataWrites();
  // Stops here on a wrong count, since the checks below index the list. The five include
  // guestAvatarID twice, with the same value at positions 0 and 3, and the order is part of what
  // is pinned.
  ASSERT_EQ(writes.size(), 5u) << json(writes).dump();
  EXPECT_EQ(writes[0], (json{{"key", "guestAvatarID"}, {"value", "4"}, {"visibility", "public"}}));
  EXPECT_EQ(writes[1]["key"], "achievements");
  EXPECT_EQ(writes[1]["visibility"], "private");
  EXPECT_EQ(writes[2], (json{{"key", "adsRemoved"}, {"value", "false"}, {"visibility", "private"}}));
  EXPECT_EQ(writes[3], (json{{"key", "guestAvatarID"}, {"value", "4"}, {"visibility", "public"}}));
  EXPECT_EQ(writes[4], (json{{"key", "playerXP"}, {"value", "0"}, {"visibility", "private"}}));

  std::vector<json> statistics = backend.ArgsOf("UpdateStatistics");
  ASSERT_EQ(statistics.size(), 2u);
  EXPECT_EQ(statistics[0]["statistics"][0]["name"], "HighScore");
  // Only the range of the starting HighScore is fixed, so the test must not expect an exact
  // number.
  int highScore = statistics[0]["statistics"][0]["value"];
  EXPECT_GE(highScore, 1);
  EXPECT_LE(highScore, 99998);
  // Score goes out in a second request of its own, after HighScore, and starts at the same 0 as
  // winCount.
  EXPECT_EQ(statistics[1]["statistics"], (json::array({{{"name", "Score"}, {"value", 0}}})));
  EXPECT_EQ(manager->winCount, 0);

  EXPECT_TRUE(manager->loggedInToCurrentSession);
  EXPECT_TRUE(manager->isNewAccount);
  EXPECT_EQ(PlayerProfile::playFabID(), "LOCAL");
  EXPECT_EQ(PlayerPreference::playfabID(), "LOCAL");
  EXPECT_EQ(PlayerPreference::launchCount(), 1);
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);
  EXPECT_EQ(PlayerProfile::totalCoins(), 1000);
  EXPECT_EQ(backend.ArgsOf("UpdateDisplayName").at(0)["displayName"], "Player");
  EXPECT_EQ(Events("Login"), (std::vector<json>{{{"loginType", "Guest"}}}));
  EXPECT_EQ(splashStatuses, (std::vector<std::string>{"Logging in...", "Fetching game progress data"}));
  EXPECT_EQ(setupEvents, (std::vector<bool>{true}));
  EXPECT_EQ(backend.ArgsOf("GetLeaderboardAroundPlayer").at(0), (json{{"statistic", "HighScore"}, {"maxResults", 25}}));
}

TEST_F(PlayFabManagerTest, AReturningLoginTakesTheStoredProgress) {
  backend.loginResult.newlyCreated = false;
  backend.loginResult.info.displayName = "Ann";
  backend.loginResult.info.currencies = {{"CN", 420}};
  // The two values differ so that a mix-up shows: winCount has to become 12, from Score, and not
  // 5.
  backend.loginResult.info.statistics = {{"HighScore", 5}, {"Score", 12}};
  StoreData("playerXP", "120");
  StoreData("adsRemoved", "true");
  StoreData("guestAvatarID", "2", DataVisibility::Public);
  LogIn();
  EXPECT_EQ(manager->winCount, 12);
  EXPECT_EQ(PlayerProfile::playerXP(), 120);
  EXPECT_EQ(PlayerProfile::totalCoins(), 420);
  EXPECT_EQ(PlayerPreference::coins(), 420) << "the back end's balance replaces the offline one";
  EXPECT_EQ(manager->guestAvatarIndex, 2);
  EXPECT_FALSE(manager->isNewAccount);
  EXPECT_EQ(backend.Count("UpdateStatistics"), 1) << "only HighScore; Score exists";
  // Only the XP is written back (and achievements, of which none were stored).
  EXPECT_EQ(backend.DataWritesOf("playerXP"), (std::vector<std::string>{"120"}));
  EXPECT_TRUE(backend.DataWritesOf("adsRemoved").empty());
  EXPECT_TRUE(backend.DataWritesOf("guestAvatarID").empty());
  EXPECT_EQ(manager->GetLocalPlayerTitleData("adsRemoved"), "true");
  // A key that was not stored reads as empty text, so callers cannot tell it from a stored empty
  // value.
  EXPECT_EQ(manager->GetLocalPlayerTitleData("nothing"), "");
}

TEST_F(PlayFabManagerTest, TheAvatarIndexComesFromTheStoredTextUnlessOneWasPickedInThisRun) {
  struct Case {
    std::optional<std::string> stored;
    // -1 means that no avatar was picked in this run; 0 or more is a pick and beats the stored
    // text.
    int picked;
    int expected;
    bool written;
  };
  // Stored text is read leniently: " 7 " gives 7, while "-2" and "abc" give 0 and are not
  // corrected on the server. A write happens only when the stored value is absent or overridden,
  // as with "3" stored and 5 picked, which sends "5".
  const Case cases[] = {
      {"3", -1, 3, false},   {"-2", -1, 0, false},  {"abc", -1, 0, false}, {" 7 ", -1, 7, false},
      {"3", 5, 5, true},     {std::nullopt, -1, 0, true}, {std::nullopt, 6, 6, true},
  };
  // One login opens the session that writes need; the rows then pass their data straight to
  // ProcessPlayerDataPayLoad instead of logging in again.
  LogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)") + " picked " + std::to_string(c.picked));
    // Without this, the record of an earlier row would still be there for the rows that test an
    // absent one.
    backend.loginResult.info.playerData.clear();
    if (c.stored) StoreData("guestAvatarID", *c.stored, DataVisibility::Public);
    // Processing a row changes the index, so it has to be set again or the previous result would
    // count as a pick.
    manager->guestAvatarIndex = c.picked;
    backend.ClearCalls();
    manager->ProcessPlayerDataPayLoad(backend.loginResult.info);
    EXPECT_EQ(manager->guestAvatarIndex, c.expected);
    std::vector<std::string> writes = backend.DataWritesOf("guestAvatarID");
    // The rows without a write expect an empty list, so an unneeded write fails the test as well.
    EXPECT_EQ(writes, c.written ? std::vector<std::string>{std::to_string(c.expected)} : std::vector<std::string>{});
  }
}

TEST_F(PlayFabManagerTest, TheOnlineProtocolVersionComesFromTitleData) {
  struct Case {
    std::optional<std::string> stored;
    int expected;
  };
  // Text that is present but unusable gives 0, including 99999999999, which does not fit a 32-bit
  // int. An absent entry leaves the current version alone, hence 41.
  const Case cases[] = {{"7", 7}, {"x7", 0}, {"", 0}, {"99999999999", 0}, {std::nullopt, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    // Set again for each row because the one before has overwritten it; 41 matches no stored
    // value, so an untouched version is easy to recognise.
    Game::photonRemoteGameVersion = 41;
    backend.loginResult.info.titleData.clear();
    if (c.stored) backend.loginResult.info.titleData["photongameversion"] = *c.stored;
    manager->ProcessPlayerDataPayLoad(backend.loginResult.info);
    EXPECT_EQ(Game::photonRemoteGameVersion, c.expected);
  }
}

TEST_F(PlayFabManagerTest, XpTextThatIsNoIntegerReadsAsZero) {
  StoreData("playerXP", "lots");
  LogIn();
  EXPECT_EQ(PlayerProfile::playerXP(), 0);
  // XP is written back after it is read, so the unreadable text on the server is replaced by "0".
  EXPECT_EQ(backend.DataWritesOf("playerXP"), (std::vector<std::string>{"0"}));
}

TEST_F(PlayFabManagerTest, LoginErrorsDependOnWhetherThisDeviceLoggedInBefore) {
  struct Case {
    const char* what;
    int code;
    bool loggedInBefore;
    bool dialog;
    // Empty means that no setup event may be raised; {false} means that the app is told to go on
    // without a session.
    std::vector<bool> setup;
    const char* logLine;
  };
  // A device that has logged in before plays on whatever the error is, with no dialog. A fresh
  // device gets no setup event, and only the unavailable server (1123) brings up the dialog. A
  // null logLine means that the log is not checked for that row.
  const Case cases[] = {
      {"unavailable, fresh", 1123, false, true, {}, "OnLoginError : Error 0: unreachable"},
      {"banned, fresh", 1002, false, false, {}, "OnLoginError : Account Banned"},
      {"not found, fresh", 1001, false, false, {}, nullptr},
      {"unavailable, returning", 1123, true, false, {false}, "Already logged in allow player to play the game"},
      {"banned, returning", 1002, true, false, {false}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorders belong to the fixture and keep their content between rows, so each row has to
    // start from empty ones.
    dialogs.clear();
    setupEvents.clear();
    guestLoginShown = 0;
    backend.ClearCalls();
    // This saved preference, not the manager's session, is what separates a returning device from
    // a fresh one.
    PlayerPreference::SetIsLoggedIn(c.loggedInBefore);
    // Status 0 and this message reappear in the first row's log line as "Error 0: unreachable".
    backend.failing["LoginWithCustomId"] = Error(c.code, "unreachable", 0);
    CaptureLog();
    LogIn();
    EXPECT_FALSE(manager->loggedInToCurrentSession);
    EXPECT_EQ(setupEvents, c.setup);
    EXPECT_EQ(backend.Count("WriteEvent"), 0) << "no session: the error event is dropped";
    if (c.logLine) {
      EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
    }
    // Must stop on a wrong count, because dialogs[0] is read next.
    ASSERT_EQ(dialogs.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      EXPECT_EQ(dialogs[0].title, "Alert");
      EXPECT_EQ(dialogs[0].body, "Could not connect to game server. \nCheck your Internet connection");
      EXPECT_EQ(dialogs[0].button, "OK");
      EXPECT_EQ(guestLoginShown, 0);
      // Closing the dialog is what brings the guest login back: the counter is still 0 before this
      // call and 1 after it.
      dialogs[0].onClose();
      EXPECT_EQ(guestLoginShown, 1);
    }
  }
}

TEST_F(PlayFabManagerTest, LoginErrorDetailsNameTheFaultyField) {
  struct Case {
    int code;
    std::string field;
    const char* line;
  };
  // For code 1000 the key in the error details picks the text, and a field without a text of its
  // own, such as customId, falls back to the status and message. Codes 1003 and 1007 are decided
  // by the code alone.
  const Case cases[] = {{1000, "Password", "OnLoginError : Invalid Password"},
                        {1000, "Username", "OnLoginError : Invalid Username"},
                        {1000, "customId", "OnLoginError : Error 400: bad"},
                        {1003, "", "OnLoginError : Invalid Username or Password"},
                        {1007, "", "OnLoginError : Invalid Username"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CaptureLog();
    logLines.clear();
    BackendError error = Error(c.code, "bad", 400);
    if (!c.field.empty()) error.details[c.field] = {"is wrong"};
    // Hands the error straight to the login handler, so no request is sent and only the wording is
    // tested.
    manager->OnLoginEvent(false, LoginType::None, false, error);
    EXPECT_TRUE(Logged(c.line));
  }
}

TEST_F(PlayFabManagerTest, WithoutInternetLoginShowsNoInternetAndQuitsWhenClosed) {
  SetOnline(false);
  manager->Login(LoginType::Guest);
  Settle();
  EXPECT_EQ(backend.Count("LoginWithCustomId"), 0);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "No Internet");
  EXPECT_EQ(dialogs[0].body, "Check your Internet connection");
  // The dialog alone must not end the app; the quit comes from closing it.
  EXPECT_EQ(quits, 0);
  dialogs[0].onClose();
  EXPECT_EQ(quits, 1);
  // Back online, so the absent request below can only be due to LoginType::None and not to the
  // connection check.
  SetOnline(true);
  manager->Login(LoginType::None);
  Settle();
  EXPECT_EQ(backend.Count("LoginWithCustomId"), 0);
}

TEST_F(PlayFabManagerTest, TheDisplayNameIsTheFirstWord) {
  LogIn();
  struct Case {
    const char* typed;
    const char* sent;
  };
  // The name is cut at the first whitespace, a tab included. " Dee" starts with a space, so its
  // first word is empty and an empty name is sent.
  const Case cases[] = {{"Ann Smith", "Ann"}, {"Bo\tX", "Bo"}, {"Cy", "Cy"}, {" Dee", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Clears the earlier rows' requests so that at(0) below is this row's own.
    backend.ClearCalls();
    manager->UpdateUserTitleDisplayName(c.typed);
    Settle();
    EXPECT_EQ(backend.ArgsOf("UpdateDisplayName").at(0)["displayName"], c.sent);
    EXPECT_EQ(PlayerProfile::playerName(), c.sent);
    EXPECT_EQ(nameLabel, c.sent);
  }
  backend.failing["UpdateDisplayName"] = Error(1000, "too long");
  manager->UpdateUserTitleDisplayName("Eve");
  Settle();
  EXPECT_EQ(PlayerProfile::playerName(), "") << "a failed update keeps the name";
  // A failed request is reported as a GameError event whose body has one entry, keyed by the
  // operation and holding the server's message.
  EXPECT_EQ(Events("GameError"), (std::vector<json>{{{"UpdateUserTitleDisplayNameError", "too long"}}}));
}

TEST_F(PlayFabManagerTest, AFailingPlayerDataWriteIsSentSixTimesThenGivenUp) {
  LogIn();
  backend.ClearCalls();
  backend.failing["UpdatePlayerData"] = Error(1123, "down", 0);
  manager->UpdateUserData("playerXP", "10", true);
  // Five seconds of engine time leave room for the first attempt and five retries. Running on past
  // the sixth also shows that the sending stops.
  engine.Advance(5.0);
  EXPECT_EQ(backend.Count("UpdatePlayerData"), 6);
  for (const json& args : backend.ArgsOf("UpdatePlayerData")) {
    // Each attempt must carry the same key, value and visibility as the first one.
    EXPECT_EQ(args, (json{{"data", {{"playerXP", "10"}}}, {"visibility", "private"}}));
  }
}

TEST_F(PlayFabManagerTest, AWriteRefusedByPolicyOrRateIsNotSentAgain) {
  LogIn();
  // Both codes are answers that sending the same write again would not improve, unlike the 1123 of
  // the test above.
  for (auto [code, status] : std::vector<std::pair<int, int>>{{protocol::ErrorCode::WriteRefused, 403},
                                                              {protocol::ErrorCode::TooManyRequests, 429}}) {
    SCOPED_TRACE(code);
    backend.ClearCalls();
    backend.failing["UpdatePlayerData"] = Error(code, "refused", status);
    manager->UpdateUserData("playerXP", "999999", true);
    engine.Advance(5.0);
    // The same five seconds in which an unavailable server gets six attempts must show just one
    // here.
    EXPECT_EQ(backend.Count("UpdatePlayerData"), 1);
  }
}

TEST_F(PlayFabManagerTest, AWriteThatFailsWhileOfflineIsNotRetried) {
  LogIn();
  backend.ClearCalls();
  backend.failing["UpdatePlayerData"] = Error(1123, "down", 0);
  // The order matters: this write leaves while the device is online and fails after the connection
  // is gone. Going offline first would drop the request and give a count of 0 instead of 1.
  manager->UpdateUserData("playerXP", "10", true);
  SetOnline(false);
  engine.Advance(5.0);
  EXPECT_EQ(backend.Count("UpdatePlayerData"), 1);
}

TEST_F(PlayFabManagerTest, RequestsAreDroppedWithoutCallbackOfflineOrBeforeLogin) {
  int callbacks = 0;
  // Gathers the calls that need both a login and a connection, so the same set runs in each state.
  // A new guarded request belongs in this list.
  auto everyGuardedRequest = [&] {
    manager->UpdateUserData("k", "v", true);
    manager->UpdateUserTitleDisplayName("Ann");
    manager->SubmitStatistic("Score", 1);
    manager->GetPlayerTitleData("P", "guestAvatarID", [&](bool, const std::optional<std::string>&) { ++callbacks; });
    manager->GetPlayerStatistic("Score", [&](bool, int) { ++callbacks; });
    manager->GetLeaderboardAroundCurrentUser("Score", 5, [&](bool, const auto*) { ++callbacks; });
    manager->GetTopPlayersLeaderboard("Score", 5, [&](bool, const auto*) { ++callbacks; });
    manager->GetFriendsLeaderboardAroundCurrentUser("Score", 5, [&](bool, const auto*) { ++callbacks; });
    manager->GetFriendsList([&](bool, const auto*) { ++callbacks; });
    manager->AddFriend("F", [&](bool, const std::string&) { ++callbacks; });
    manager->RemoveFriend("F", [&](bool, const std::string&) { ++callbacks; });
    manager->GetProfileImage("P", -1, [&](const Sprite*) { ++callbacks; });
  };
  everyGuardedRequest();
  // Kept out of the shared list because events are guarded by the login alone; the end of the test
  // sends this one offline.
  manager->LogEvent(GameEvents::PlayPVP, EventBody("PlayPVP", "true"));
  Settle();
  EXPECT_TRUE(backend.calls.empty()) << "before login";

  LogIn();
  // The login makes requests of its own, which would hide whether the guarded ones were dropped.
  backend.ClearCalls();
  SetOnline(false);
  everyGuardedRequest();
  Settle();
  EXPECT_TRUE(backend.calls.empty()) << "offline";
  // Covers both rounds: a dropped request does not report a failure either, so callers must not
  // wait for an answer.
  EXPECT_EQ(callbacks, 0);

  manager->LogEvent(GameEvents::PlayPVP, EventBody("PlayPVP", "true"));
  Settle();
  EXPECT_EQ(Events("PlayPVP"), (std::vector<json>{{{"PlayPVP", "true"}}})) << "events need only the login";
}

TEST_F(PlayFabManagerTest, StatisticsReceivedAtLoginAreLookedUpExactly) {
  backend.loginResult.info.statistics = {{"Score", 12}, {"HighScore", 40}};
  LogIn();
  struct Case {
    const char* name;
    bool found;
    float value;
  };
  // Names are compared with case, so "score" does not find "Score". A name that is not found is
  // reported with -1.
  const Case cases[] = {{"Score", true, 12.0f}, {"HighScore", true, 40.0f}, {"score", false, -1.0f}, {"", false, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so a callback that does not run fails the
    // check.
    bool found = !c.found;
    float value = 0;
    // Checked without Settle: the lookup uses the values received at login and calls back before
    // it returns.
    manager->GetPlayerStatisticValue(c.name, [&](bool f, float v) { found = f, value = v; });
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, c.value);
  }
  manager->GetPlayerStatisticValue("Score", nullptr);  // no callback is allowed
}

TEST_F(PlayFabManagerTest, AFailedStatisticSubmissionIsReportedAsAGameError) {
  LogIn();
  backend.failing["UpdateStatistics"] = Error(1000, "bad value");
  manager->SubmitStatistic("Score", 3);
  Settle();
  // The single entry joins the server's message, the statistic's name and the refused value into
  // one text.
  EXPECT_EQ(Events("GameError"), (std::vector<json>{{{"SubmitStatsError", "bad valuekey Score value 3"}}}));
}

// Builds entries P0, P1 and so on with scores falling from 1000 by one per position. With
// withLocal, position 12 becomes the local player, the middle of a board of 25; a board of 12 or
// fewer would not contain it.
std::vector<LeaderboardEntry> Board(int count, bool withLocal) {
  std::vector<LeaderboardEntry> entries;
  for (int i = 0; i < count; ++i) {
    std::string id = withLocal && i == 12 ? "LOCAL" : "P" + std::to_string(i);
    entries.push_back({id, "Name" + std::to_string(i), i, 1000 - i, ""});
  }
  return entries;
}

TEST_F(PlayFabManagerTest, DisguiseProfilesComeFromTheLeaderboardWithoutTheLocalPlayer) {
  struct Case {
    bool withLocal;
    size_t expected;
  };
  // Both boards have 25 entries; taking out the local player leaves 24.
  for (const Case& c : {Case{true, 24}, Case{false, 25}}) {
    SCOPED_TRACE(c.withLocal ? "with the local player" : "without");
    backend.leaderboard = Board(25, c.withLocal);
    // P3 has a usable avatar and P4 has text that is no number, while the others have no record.
    // Only P3 may end up with something other than 0.
    backend.playerDataById["P3"]["guestAvatarID"] = {"5", DataVisibility::Public};
    backend.playerDataById["P4"]["guestAvatarID"] = {"x", DataVisibility::Public};
    LogIn();
    ASSERT_TRUE(manager->fakeProfiles);
    ASSERT_EQ(manager->fakeProfiles->size(), c.expected);
    for (const auto& profile : *manager->fakeProfiles) {
      EXPECT_NE(profile->playfabID, "LOCAL");
      int expectedAvatar = profile->playfabID == "P3" ? 5 : 0;
      EXPECT_EQ(profile->guestAvatarID, expectedAvatar) << profile->playfabID;
    }
    // The profiles keep the board's order, so the first is still the top entry.
    EXPECT_EQ(manager->fakeProfiles->at(0)->playerName, "Name0");
  }
}

TEST_F(PlayFabManagerTest, TheDisguiseLeaderboardIsReadAgainWhenAskedOneReadAtATime) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the reads fail" : "the reads answer");
    backend.failing.erase("GetLeaderboardAroundPlayer");
    if (fails) backend.failing["GetLeaderboardAroundPlayer"] = Error(1123, "down", 0);
    backend.leaderboard = Board(3, true);
    LogIn();  // the launch's read
    const int launch = backend.Count("GetLeaderboardAroundPlayer");
    ASSERT_GE(launch, 1);
    const auto kept = manager->fakeProfiles;
    backend.leaderboard = Board(5, false);  // players came since
    manager->GetLeaderboardForFakeMP();
    manager->GetLeaderboardForFakeMP();
    EXPECT_EQ(backend.Count("GetLeaderboardAroundPlayer"), launch + 1) << "one read waits for its answer";
    Settle();
    if (fails) {
      EXPECT_EQ(manager->fakeProfiles, kept) << "a failed read changes nothing";
    } else {
      ASSERT_TRUE(manager->fakeProfiles);
      EXPECT_EQ(manager->fakeProfiles->size(), 5u) << "the new answer replaces the launch's";
    }
    manager->GetLeaderboardForFakeMP();
    EXPECT_EQ(backend.Count("GetLeaderboardAroundPlayer"), launch + 2) << "an answer, or a failure, frees the next read";
    Settle();
  }
}

TEST_F(PlayFabManagerTest, AFailedLeaderboardLeavesTheDisguiseProfilesAsTheyWere) {
  backend.failing["GetLeaderboardAroundPlayer"] = Error(1123, "down", 0);
  LogIn();
  // An unset optional means that the profiles were not loaded, which is different from a loaded
  // but empty list.
  EXPECT_FALSE(manager->fakeProfiles.has_value());
  EXPECT_EQ(Events("GameError"), (std::vector<json>{{{"GetLeaderboardAroundCurrentUserError", "down"}}}));
  EXPECT_EQ(setupEvents, (std::vector<bool>{true})) << "the app goes on without them";
}

TEST_F(PlayFabManagerTest, AddingAFriendRefreshesTheListOnceWithoutACallback) {
  backend.friendsList = {{"F1", "Fay", "2026-01-01T00:00:00Z", ""}};
  LogIn();
  // Removes the requests made at login, so the friend-list count below belongs to the add alone.
  backend.ClearCalls();
  std::vector<std::pair<bool, std::string>> answers;
  manager->AddFriend("F1", [&](bool ok, const std::string& message) { answers.emplace_back(ok, message); });
  Settle();
  // The caller gets exactly one answer, and the refresh that follows fills manager->friends
  // without calling back a second time.
  EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{true, "success"}}));
  EXPECT_EQ(backend.Count("GetFriendsList"), 1);
  ASSERT_EQ(manager->friends.size(), 1u);
  EXPECT_EQ(manager->friends[0].displayName, "Fay");

  backend.ClearCalls();
  manager->RemoveFriend("F1", [&](bool ok, const std::string& message) { answers.emplace_back(ok, message); });
  Settle();
  EXPECT_EQ(backend.Count("GetFriendsList"), 0) << "removing does not refresh";

  // A refused add has to reach the caller with the server's own message as well as being reported
  // as an event.
  backend.failing["AddFriend"] = Error(1012, "already friends");
  manager->AddFriend("F1", [&](bool ok, const std::string& message) { answers.emplace_back(ok, message); });
  Settle();
  EXPECT_EQ(answers.back(), (std::pair<bool, std::string>{false, "already friends"}));
  EXPECT_EQ(Events("GameError"), (std::vector<json>{{{"AddFriendError", "already friends"}}}));
}

TEST_F(PlayFabManagerTest, EventsCarryTheirNameAndOneBodyEntryOfTextOrBoolean) {
  LogIn();
  // The login sends an event too, which would shift the three positions checked below.
  backend.ClearCalls();
  // This body holds a boolean and the next one the text "true"; the two must stay different types
  // in the request.
  manager->LogEvent(GameEvents::MAXCCUReaded, EventBody("MAXCCUReaded", true));
  manager->LogEvent(GameEvents::ShareGame, EventBody("ShareGame", "true"));
  // Without a body argument the event still carries an empty object.
  manager->LogEvent(GameEvents::LaunchGame);
  Settle();
  std::vector<json> events = backend.ArgsOf("WriteEvent");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (json{{"name", "MAXCCUReaded"}, {"body", {{"MAXCCUReaded", true}}}}));
  EXPECT_EQ(events[1], (json{{"name", "ShareGame"}, {"body", {{"ShareGame", "true"}}}}));
  EXPECT_EQ(events[2], (json{{"name", "LaunchGame"}, {"body", json::object()}}));
}

TEST_F(PlayFabManagerTest, TitleNewsGivesTheNewestItemOrNothing) {
  std::vector<std::tuple<bool, std::string, std::string>> answers;
  // Settles after each fetch, so the answer is in before the test changes the news or the errors
  // for the next one.
  auto fetch = [&] {
    manager->FetchTitleNews([&](bool ok, const std::string& title, const std::string& body) {
      answers.emplace_back(ok, title, body);
    });
    Settle();
  };
  // No news is set yet: the request succeeds with an empty list, but the caller is still told
  // false with empty texts.
  fetch();
  // The fake returns both items even though one is asked for, so this also shows that the manager
  // takes the first, which is the newest here.
  backend.news = {{"New board", "Try it", "2026-01-02T00:00:00Z"}, {"Old", "x", "2026-01-01T00:00:00Z"}};
  fetch();
  backend.failing["GetTitleNews"] = Error(1123, "down", 0);
  fetch();
  using Answer = std::tuple<bool, std::string, std::string>;
  EXPECT_EQ(answers, (std::vector<Answer>{{false, "", ""}, {true, "New board", "Try it"}, {false, "", ""}}));
  EXPECT_EQ(backend.ArgsOf("GetTitleNews").at(0)["count"], 1);
}

TEST_F(PlayFabManagerTest, PlayerDataOfAnotherPlayerIsReadByKey) {
  backend.playerDataById["P9"]["guestAvatarID"] = {"8", DataVisibility::Public};
  LogIn();
  std::vector<std::pair<bool, std::optional<std::string>>> answers;
  auto record = [&](bool ok, const std::optional<std::string>& value) { answers.emplace_back(ok, value); };
  manager->GetPlayerTitleData("P9", "guestAvatarID", record);
  // P9 has no such key, so the request succeeds but the answer is false without a value.
  manager->GetPlayerTitleData("P9", "pushNotificationID", record);
  Settle();
  backend.failing["GetPlayerData"] = Error(1001, "no player");
  manager->GetPlayerTitleData("P0", "guestAvatarID", record);
  Settle();
  using Answer = std::pair<bool, std::optional<std::string>>;
  EXPECT_EQ(answers, (std::vector<Answer>{{true, "8"}, {false, std::nullopt}, {false, std::nullopt}}));
  // Just one event for two negative answers: an absent key is a normal result, and only the failed
  // request is reported.
  EXPECT_EQ(Events("GameError"), (std::vector<json>{{{"GetPlayerTitleDataError", "no player"}}}));
}

TEST_F(PlayFabManagerTest, ASecondManagerDestroysItself) {
  PlayFabManager* first = PlayFabManager::instance;
  GameObject* copy = GameObject::Create("Copy");
  copy->AddComponent<PlayFabManager>();
  // Runs a few frames so that the new component can start and its destruction can take effect
  // before the checks.
  engine.Advance(0.05);
  EXPECT_EQ(PlayFabManager::instance, first);
  // The whole object has to go, not just the component; the first manager must stay the shared
  // instance.
  EXPECT_EQ(engine.Find("Copy"), nullptr);
}

}  // namespace
}  // namespace fourinarow::testing
