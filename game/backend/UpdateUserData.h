// UpdateUserData: the writer of one player-data key. It sends at once; a failed write is sent again
// at once while the device is online, up to 5 more times (6 attempts in all), then given up silently.
// A write refused by the title's write policy (1198) or over the account's rate (1199) is given up at
// once: sending it again would only be refused again.
//
//   UpdateUserData::Start(manager, "playerXP", "120", /*isPrivate=*/true);
#pragma once

#include <memory>
#include <string>

#include "platform/Object.h"

namespace fourinarow {

class PlayFabManager;

class UpdateUserData : public std::enable_shared_from_this<UpdateUserData> {
 public:
  static constexpr int RETRIES = 5;

  // Creates a writer and sends its first attempt. The writer keeps itself alive until it is done.
  static void Start(PlayFabManager* manager, std::string key, std::string value, bool isPrivate);

  int updateUserDataRetryCount = RETRIES;  // attempts left after a failure
  std::string key;
  std::string value;
  bool isPrivate = true;

 private:
  UpdateUserData(PlayFabManager* manager, std::string k, std::string v, bool priv);
  void Send();

  Ref<PlayFabManager> _manager;
};

}  // namespace fourinarow
