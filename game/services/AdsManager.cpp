// AdsManager: the desktop build's ad manager, with no network behind it.
#include "services/AdsManager.h"

#include "platform/GameObject.h"
#include "platform/Log.h"

namespace fourinarow {

void AdsManager::Awake() {
  if (instance && instance != this) {
    GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
}

void AdsManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void AdsManager::StartAdManager() { _started = true; }

void AdsManager::ShowInterstitial(bool isAppOpen) {
  ++_interstitialRequests;
  Log::Info(std::string("ShowInterstitial ") + (isAppOpen ? "true" : "false"));
}

}  // namespace fourinarow
