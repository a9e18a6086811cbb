// AdsManager: the desktop build's ad manager, with no network behind it.
#include "services/AdsManager.h"

#include "platform/SceneSingleton.h"
#include "platform/Log.h"

namespace fourinarow {

void AdsManager::Awake() { SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Drop}); }

void AdsManager::OnDestroy() { SceneSingleton::Release(instance, this); }

void AdsManager::StartAdManager() { _started = true; }

void AdsManager::ShowInterstitial(bool isAppOpen) {
  ++_interstitialRequests;
  Log::Info(std::string("ShowInterstitial ") + (isAppOpen ? "true" : "false"));
}

}  // namespace fourinarow
