// AdCards: how the desktop shows ads (the AdSurface of the house-ad networks). A banner is a strip
// at the bottom of the window in space taken from the main screens (their root is raised by the
// strip's height while it shows, so the banner never covers the board or the mode buttons; without
// a banner nothing moves); it lies under the windows and dialogs, which dim it and take its taps.
// An interstitial or app-open ad is a card over the whole window, dialogs included, whose close
// button appears after `closeButtonDelay` seconds; a rewarded ad is a card with a countdown of
// `rewardSeconds`, whose close before the end reports Skipped ("not completed"). Pressing an ad
// opens its address (`openURL`) and reports the click; nothing opens without a press.
//
//   AdCards* cards = BuildAdCards(canvas, mainSceneRoot);
//   cards->ShowFullScreen(ad, onClick, [](AdShowResult result) { ... });
#pragma once

#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ads/AdNetworks.h"

namespace fourinarow {

class Button;
class GameObject;
class Text;

class AdCards : public Component, public AdSurface {
 public:
  static constexpr const char* CLOSE_LABEL = "Close";
  static constexpr const char* OPEN_LABEL = "Learn more";

  float bannerHeight = 150;      // canvas units
  float closeButtonDelay = 2.0f;  // seconds before an interstitial's close button appears (at most 3)
  float rewardSeconds = 5.0f;
  std::function<bool(const std::string& url)> openURL;

  // The objects, set by BuildAdCards.
  Ref<GameObject> content;  // the main screens' root, raised while a banner shows
  Ref<GameObject> banner;
  Ref<Text> bannerTitle;
  Ref<GameObject> card;
  Ref<Text> cardTitle;
  Ref<Text> cardImageName;
  Ref<GameObject> cardImage;
  Ref<Button> closeButton;
  Ref<Text> countdownLabel;
  Ref<Button> openButton;
  Ref<Button> bannerButton;

  void ShowBanner(const std::string& owner, const AdCreative& ad, std::function<void()> onClick) override;
  void HideBanner(const std::string& owner) override;
  void ShowFullScreen(const AdCreative& ad, std::function<void()> onClick,
                      std::function<void(AdShowResult)> done) override;

  bool showingBanner() const { return !_bannerOwner.empty(); }
  bool showingCard() const { return static_cast<bool>(_done); }
  const AdCreative& bannerAd() const { return _bannerAd; }
  const AdCreative& cardAd() const { return _cardAd; }
  // The player's presses.
  void PressBanner();
  void PressCard();
  void PressClose();

 private:
  void Tick();
  void SetImage(const std::string& image);

  std::string _bannerOwner;
  AdCreative _bannerAd;
  std::function<void()> _bannerClick;
  AdCreative _cardAd;
  std::function<void()> _cardClick;
  std::function<void(AdShowResult)> _done;
  double _cardShownAt = 0;
  RoutineId _ticker = 0;
};

// Builds the card as the last child of `canvas` (above the dialogs) and the banner strip just
// before `content` (a child of `canvas`: the main screens), which the strip shrinks and raises while
// it shows; the windows and the overlay drawn after it cover it.
AdCards* BuildAdCards(GameObject* canvas, GameObject* content);

}  // namespace fourinarow
