// WebPage: what the browser game asks of the page around it (the web build only): the address's
// query parameters, the viewport, the persistent file system for the profile (IndexedDB), the back
// button, the page going to the background, sharing, vibration and notifications.
//
//   std::map<std::string, std::string> query = WebPage::QueryParameters();   // ?server=...&profile=...
//   WebPage::MountPersistentStorage("/persist", [] { ...start the game... });
//   WebPage::SyncPersistentStorage();   // after a save: the files reach IndexedDB
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/Haptics.h"

namespace fourinarow::web {

// The page address's query parameters, percent-decoded; a key without '=' has the value "1".
std::map<std::string, std::string> QueryParameters();
// The page's origin ("http://host:port"): the back end's address when the address names none.
std::string PageOrigin();
// The browser window's inner size in CSS pixels.
void ViewportSize(int* width, int* height);
// Calls `onResize(width, height)` (CSS pixels) whenever the browser window changes size or
// orientation. One listener; a second call replaces it.
void OnViewportResize(std::function<void(int, int)> onResize);

// Mounts the browser's persistent storage (IndexedDB) at `mountPoint` and reads what it holds; `ready`
// runs once the files are there (or at once, over a memory file system, when the browser has no
// IndexedDB: then nothing survives a reload, which is logged).
void MountPersistentStorage(const std::string& mountPoint, std::function<void()> ready);
// Writes the mounted files to IndexedDB; a call while a write runs is done after it.
void SyncPersistentStorage();

// The browser's back button acts as the back key: each press gives one Escape (the page keeps one
// history entry of its own, so the game is never navigated away from).
void InstallBackButton();
// `onChange(hidden)` runs when the page goes to the background or comes back (visibilitychange),
// and `onLeave()` when it is being closed or reloaded (pagehide).
void OnPageVisibility(std::function<void(bool hidden)> onChange, std::function<void()> onLeave);
// True while the page is in the background.
bool PageHidden();

// The share sheet: the Web Share API where the browser has it (true), else the text is copied to the
// clipboard and `onCopied` runs when that worked.
void Share(const std::string& subject, const std::string& text, const std::string& title,
           std::function<void()> onCopied);

// Haptics through the Vibration API where the browser has it (recorded like the desktop's either way).
class BrowserHaptics final : public Haptics {
 public:
  void Play(HapticPattern pattern) override;
};

// Browser notifications: asks the player's permission once, on their first touch or click (browsers
// refuse to ask otherwise); Show is false when it is not granted.
void AskNotificationPermissionOnFirstGesture();
bool ShowNotification(const std::string& title, const std::string& body, std::function<void()> onClicked);

// The phone's on-screen keyboard: shown (a hidden text field of the page takes the focus) while the
// game edits a text field. What is typed there reaches SDL as text input, so a physical keyboard and
// an on-screen one type the same way; Backspace and Enter reach it as keys.
void SetKeyboardShown(bool shown);

// Keeps the phone's screen awake while `on` (the Screen Wake Lock API where the browser has it; the
// lock is taken again when the page comes back from the background).
void SetKeepScreenAwake(bool on);

// Writes one line to the page's console at once (status lines for tests and tools).
void ConsoleLine(const std::string& line);

}  // namespace fourinarow::web
