// AdCards: the banner strip, the full-window card and their timers.
#include "app/AdCards.h"

#include <cmath>

#include "app/ScreenKit.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/widgets/Widgets.h"
#include "ui/OrientationLayout.h"

namespace fourinarow {

using namespace kit;

// Runs two separate ad displays, a banner strip and a full-window card, over widgets that
// BuildAdCards creates hidden and wires to the Press methods. A non-empty _bannerOwner marks a
// banner as showing; a set _done marks a card as open and is also the callback for its result. An
// open card is refreshed by a routine calling Tick, which ends once PressClose has taken _done
// away and reported the outcome.
void AdCards::ShowBanner(const std::string& owner, const AdCreative& ad, std::function<void()> onClick) {
  _bannerOwner = owner;
  _bannerAd = ad;
  _bannerClick = std::move(onClick);
  if (bannerTitle) bannerTitle->text = ad.title;
  if (banner) banner->SetActive(true);
  if (content) {
    // The main screens give the strip its room: their whole layout shrinks evenly into the height
    // above it (squeezing only the height would push the labels into each other).
    const float height = Layout::CanvasRect().height;
    // With a canvas height of 1920 and a strip of 150 the scale is 1770 / 1920, about 0.92. A
    // canvas no taller than the strip keeps 1, so the scale cannot reach zero or turn negative.
    const float scale = height > bannerHeight ? (height - bannerHeight) / height : 1.0f;
    content->rect().localScale = Vec2(scale, scale);
    // Shrinking about a centred pivot frees 75 of the 150 units at each end; moving up by that
    // half gathers the whole gap at the bottom.
    content->rect().anchoredPosition.y = bannerHeight / 2;
  }
}

// Once another owner's ShowBanner has replaced the banner, a late hide from the earlier owner is
// ignored.
void AdCards::HideBanner(const std::string& owner) {
  if (owner != _bannerOwner) return;
  _bannerOwner.clear();
  _bannerClick = nullptr;
  if (banner) banner->SetActive(false);
  if (content) {
    content->rect().localScale = Vec2(1, 1);
    content->rect().anchoredPosition.y = 0;
  }
}

// A request made while a card is open, or without a card object, gets Failed at once and leaves
// the open card's ad and callbacks untouched.
void AdCards::ShowFullScreen(const AdCreative& ad, std::function<void()> onClick,
                             std::function<void(AdShowResult)> done) {
  if (_done || !card) {
    if (done) done(AdShowResult::Failed);
    return;
  }
  _cardAd = ad;
  _cardClick = std::move(onClick);
  _done = std::move(done);
  _cardShownAt = Time::time();
  if (cardTitle) cardTitle->text = ad.title;
  SetImage(ad.image);
  const bool rewarded = ad.format == AdFormat::Rewarded;
  // A rewarded card can be closed from the start, forfeiting the reward; for other formats Tick
  // reveals the button later.
  if (closeButton) closeButton->gameObject()->SetActive(rewarded);
  if (countdownLabel) countdownLabel->gameObject()->SetActive(rewarded);
  card->SetActive(true);
  Tick();
  // If a card closes and another opens before the old routine's next step, that routine would see
  // _done set again and run alongside the new one.
  if (_ticker) StopRoutine(_ticker);
  _ticker = StartRoutine([this](float) {
    Tick();
    return !_done;
  });
}

void AdCards::SetImage(const std::string& image) {
  if (!cardImage) return;
  if (auto* picture = cardImage->GetComponent<Image>()) picture->sprite = Art(image, 512, 512);
}

void AdCards::Tick() {
  if (!_done) return;
  const double shown = Time::time() - _cardShownAt;
  if (_cardAd.format == AdFormat::Rewarded) {
    // Rounding up keeps a started second on display: of 5 seconds, 2.5 shown leaves 3. The 1e-6
    // stops timer rounding from adding an extra second at a whole value.
    const int left = static_cast<int>(std::ceil(rewardSeconds - shown - 1e-6));
    if (countdownLabel) countdownLabel->text = left > 0 ? "Reward in " + std::to_string(left) : "Reward earned";
  } else if (closeButton && shown + 1e-6 >= closeButtonDelay) {
    closeButton->gameObject()->SetActive(true);
  }
}

void AdCards::PressBanner() {
  if (_bannerOwner.empty()) return;
  Log::Info("Ad pressed: " + _bannerAd.url);
  if (openURL) openURL(_bannerAd.url);
  if (_bannerClick) _bannerClick();
}

void AdCards::PressCard() {
  if (!_done) return;
  Log::Info("Ad pressed: " + _cardAd.url);
  if (openURL) openURL(_cardAd.url);
  if (_cardClick) _cardClick();
}

void AdCards::PressClose() {
  if (!_done) return;
  if (closeButton && !closeButton->gameObject()->activeSelf()) return;
  // The tolerance matches Tick's, so the reward counts from the same moment the countdown reaches
  // zero.
  const bool completed =
      _cardAd.format != AdFormat::Rewarded || Time::time() - _cardShownAt + 1e-6 >= rewardSeconds;
  // All card state is cleared before the callback runs, so the callback can open the next card
  // without being refused as busy.
  std::function<void(AdShowResult)> done = std::move(_done);
  _done = nullptr;
  _cardClick = nullptr;
  if (card) card->SetActive(false);
  done(completed ? AdShowResult::Completed : AdShowResult::Skipped);
}

AdCards* BuildAdCards(GameObject* canvas, GameObject* content) {
  GameObject* root = Stretched("AdCards", canvas);
  auto* cards = root->AddComponent<AdCards>();
  cards->content = content;

  // The banner strip along the bottom edge, drawn just before the main screens: it stays clear of
  // the game screen (the screens shrink above it), and every window, dialog, loading layer and
  // toast drawn later covers it, dims it and takes its taps.
  // NOTE: its own root under the canvas, so it is not shrunk with the main screens.
  GameObject* bannerRoot = Stretched("AdBanner", canvas);
  if (content && content->parent() == canvas) bannerRoot->SetSiblingIndex(content->GetSiblingIndex());
  GameObject* strip = Box("Banner", bannerRoot, {0, 0}, {0, cards->bannerHeight});
  strip->rect().SetAnchors({0, 0}, {1, 0});
  strip->rect().pivot = {0.5f, 0};
  strip->rect().anchoredPosition = {0, 0};
  strip->rect().sizeDelta = {0, cards->bannerHeight};
  auto* stripBack = strip->AddComponent<Image>();
  stripBack->color = Color::Hex(0x0B0E2A);
  auto* stripButton = strip->AddComponent<Button>();
  stripButton->onClick.AddListener([cards] { cards->PressBanner(); });
  cards->bannerButton = stripButton;
  Label("Tag", strip, "AD", {-470, 0}, {90, 60}, 30, true, GOLD);
  cards->bannerTitle = Label("Title", strip, "", {40, 0}, {820, 100}, 44, true, TEXT);
  strip->SetActive(false);
  cards->banner = strip;

  // The full-window card, above everything (an interstitial may come over the quit question).
  GameObject* card = Stretched("Card", root);
  Dim(card, 0.92f);
  GameObject* panel = Panel("Panel", card, {0, 40}, {900, 1240});
  if (OrientationLayout* layout = OrientationLayoutOf(canvas)) layout->Fit(panel);  // a landscape canvas shrinks it
  cards->cardImage = Picture("Image", panel, Art("logo", 512, 512), {0, 170}, {620, 620})->gameObject();
  cards->cardTitle = Label("Title", panel, "", {0, -230}, {800, 120}, 60, true, TEXT);
  Label("Sponsored", panel, "Sponsored", {0, 540}, {400, 60}, 34, false, SOFT_TEXT);
  Button* open = TextButton("Open", panel, {0, -430}, {520, 140}, AdCards::OPEN_LABEL, 46);
  open->onClick.AddListener([cards] { cards->PressCard(); });
  cards->openButton = open;
  Button* image = cards->cardImage->AddComponent<Button>();
  image->onClick.AddListener([cards] { cards->PressCard(); });
  Button* close = TextButton("Close", card, {0, 0}, {260, 110}, AdCards::CLOSE_LABEL, 40);
  Anchor(close->gameObject(), {1, 1}, {-170, -110});
  close->onClick.AddListener([cards] { cards->PressClose(); });
  cards->closeButton = close;
  cards->countdownLabel = Label("Countdown", card, "", {0, 0}, {520, 80}, 44, true, GOLD);
  Anchor(cards->countdownLabel->gameObject(), {0.5f, 1}, {0, -110});
  card->SetActive(false);
  cards->card = card;
  return cards;
}

}  // namespace fourinarow
