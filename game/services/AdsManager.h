// AdsManager: advertising requests. No ad network is connected on the desktop: requests are
// accepted and nothing is shown.
#pragma once

#include "platform/Component.h"

namespace fourinarow {

class AdsManager : public Component {
 public:
  static inline AdsManager* instance = nullptr;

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
