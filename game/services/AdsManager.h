// AdsManager: advertising requests. No ad network is connected on the desktop: requests are
// accepted and nothing is shown.
#pragma once

#include "platform/Component.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class AdsManager : public Component {
 public:
  static inline AdsManager* instance = nullptr;
  static inline const ProcessState::Registrar _processState{"AdsManager", StateLayer::SERVICES, StateScope::Run,
                                                            [] { instance = nullptr; }};

  void StartAdManager();
  void ShowInterstitial(bool isAppOpen);
  // How many interstitials were asked for (the desktop has no ad network to show them).
  int interstitialRequests() const { return _interstitialRequests; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  bool _started = false;
  int _interstitialRequests = 0;
};

}  // namespace fourinarow
