// Device: facts about the screen, the network and the app that the game asks of the platform.
#pragma once

#include <optional>
#include <string>

namespace fourinarow {

class Device {
 public:
  // Screen size in pixels and density; the window driver keeps them current.
  static int screenWidth();
  static int screenHeight();
  static float dpi();
  static void SetScreen(int width, int height, float dpi = 160.0f);
  // Width / height of the main camera (the window). False `hasMainCamera` models a scene without one.
  static float aspectRatio();
  static bool hasMainCamera();
  static void SetHasMainCamera(bool has);

  // Whether the network is reachable. The real probe looks for a network interface that is up
  // (loopback counts: the local server serves the game); tests override it.
  static bool IsNetworkReachable();
  static void SetReachabilityOverride(std::optional<bool> reachable);

  // The stable unique device id (kept in the profile folder by the composition root).
  static const std::string& uniqueIdentifier();
  static void SetUniqueIdentifier(std::string id);

  static const std::string& productName();
  static const std::string& packageIdentifier();

  // Opens an address in the desktop's browser (xdg-open); returns false when that fails.
  static bool OpenURL(const std::string& url);
  // Keeps the screen awake while playing (the SDL driver applies it).
  static void SetKeepScreenOn(bool on);
  static bool keepScreenOn();
};

}  // namespace fourinarow
