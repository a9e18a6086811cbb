// What PushNotificationManager needs from the push-notification service, declared here so that
// tests can put a scripted fake in place of the network:
//
//   PushNotification  one notification as the device receives it: its text and additional data
//   PushListener      the client's reports; they may come on any thread
//   PushConnection    the client; PushClientConnection (online/PushClientConnection.h) is the real one
#pragma once

#include <functional>
#include <map>
#include <string>

namespace fourinarow {

struct PushNotification {
  std::string id;
  std::string body;                                   // "contents"/"en"
  std::map<std::string, std::string> additionalData;  // "data" of the posted record
};

class PushListener {
 public:
  virtual ~PushListener() = default;
  // A notification arrived while the game runs ("will show").
  virtual void OnNotificationReceived(const PushNotification& notification) = 0;
  // The player opened a notification (a desktop notification clicked, or one that waited for the start).
  virtual void OnNotificationOpened(const PushNotification& notification) = 0;
};

class PushConnection {
 public:
  using RegisterCallback = std::function<void(const std::string& pushId)>;  // empty: not registered
  using PostCallback = std::function<void(bool responded, const std::string& response)>;
  virtual ~PushConnection() = default;
  // Registers this device (once per profile; later calls give the same id) and starts receiving.
  virtual void Initialize(const std::string& appId, PushListener* listener, RegisterCallback callback) = 0;
  // Posts the notification record (JSON text: "contents", "data", "include_player_ids").
  virtual void PostNotification(const std::string& recordJSON, PostCallback callback) = 0;
  // Once a frame on the main thread.
  virtual void Service() {}
};

}  // namespace fourinarow
