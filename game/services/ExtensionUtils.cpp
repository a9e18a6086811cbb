// ExtensionUtils: URL test, text helpers, the delayed call and the opacity setter.
#include "services/ExtensionUtils.h"

#include <chrono>
#include <stdexcept>

#include "platform/GameObject.h"
#include "platform/ProcessState.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

// Text, timing and image helpers used across the game, over a set of file-local character tests
// and a UTF-8 decoder. The URL test works byte by byte and cuts the text down in stages, from
// scheme to authority to host. Truncate and AddSpacesForCamelCase walk whole characters through
// DecodeUtf8, so neither splits a multi-byte sequence it can decode. The delayed calls all pass
// through ExecuteAfterTime, which asks CanRunRoutines before scheduling anything. The shared state
// is the one random generator, which the process-state registration reseeds.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that may stand in a URI outside percent escapes (unreserved, reserved).
bool IsUriChar(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// One UTF-8 sequence at `i`: its code point and length. Malformed bytes read as themselves, length 1.
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so two bytes follow the pattern.
  // A stray continuation byte matches no pattern and gets length 1.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text also reads as one byte, which keeps the loop below
  // inside the view and lets callers always advance.
  if (len == 1 || i + len > s.size()) return {b, 1};
  uint32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 0x2) return {b, 1};
    // Each continuation byte adds six bits: C3 89 starts as 0x03 and becomes (0x03 << 6) | 0x09 =
    // 0xC9, the letter É.
    cp = (cp << 6) | (cont & 0x3F);
  }
  return {cp, len};
}

// Ranges where capitals and small letters alternate are decided by parity. The parity flips at
// 0x139, because 0x138 is a small letter without a partner: 0x136 is a capital, and so is 0x139.
bool IsUpperCaseLetter(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  if (cp >= 0xC0 && cp <= 0xDE) return cp != 0xD7;                      // Latin-1: À..Þ except ×
  if (cp >= 0x100 && cp <= 0x137) return cp % 2 == 0;                   // Latin Extended-A, pairs
  if (cp >= 0x139 && cp <= 0x148) return cp % 2 == 1;
  if (cp >= 0x14A && cp <= 0x177) return cp % 2 == 0;
  if (cp == 0x178 || cp == 0x179 || cp == 0x17B || cp == 0x17D) return true;
  if (cp == 0x386 || (cp >= 0x388 && cp <= 0x38F && cp != 0x38B && cp != 0x38D)) return true;  // Greek
  if (cp >= 0x391 && cp <= 0x3AB) return cp != 0x3A2;
  if (cp >= 0x400 && cp <= 0x42F) return true;                          // Cyrillic
  if (cp >= 0x460 && cp <= 0x481) return cp % 2 == 0;
  if (cp >= 0x48A && cp <= 0x4BF) return cp % 2 == 0;
  if (cp >= 0x531 && cp <= 0x556) return true;                          // Armenian
  if (cp >= 0x1E00 && cp <= 0x1EFF) return cp % 2 == 0;                 // Latin Extended Additional
  return false;
}

uint32_t TimeSeed() { return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()); }

}  // namespace

std::mt19937& ExtensionUtils::rng() {
  // Built on the first call and kept from then on. Returning a reference means that a reseed
  // reaches the same generator Shuffle draws from.
  static std::mt19937 generator(TimeSeed());
  return generator;
}

namespace {
// Back to a time-dependent seed, as at start-up.
const ProcessState::Registrar gShuffleState{"ExtensionUtils", StateLayer::SERVICES, StateScope::Host,
                                            [] { ExtensionUtils::rng().seed(TimeSeed()); }};
}  // namespace

bool ExtensionUtils::IsValidURL(std::string_view url) {
  if (url.empty()) return false;
  size_t colon = url.find(':');
  // The first colon ends the scheme, so a colon at index 0 means an empty scheme. Checking the
  // first character here lets the loop start at 1 with the wider set that also takes digits and
  // "+-.".
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string scheme;
  // Schemes compare without regard to case, so "HTTPS" must meet the same rules as "https" below.
  for (size_t i = 0; i < colon; ++i) scheme += Lower(url[i]);
  std::string_view rest = url.substr(colon + 1);
  if (rest.empty()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%2" the percent is at 1 and 1 + 2 reaches the
      // size 3, so it is refused before any read past the end.
      if (i + 2 >= rest.size() || !IsHex(rest[i + 1]) || !IsHex(rest[i + 2])) return false;
      i += 2;
    } else if (!IsUriChar(c)) {
      return false;
    }
  }
  bool webScheme = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
  // Without "//" there is no host to check: "mailto:a@b" passes here, while "http:page" fails
  // because web schemes need an authority.
  if (rest.substr(0, 2) != "//") return !webScheme;
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information goes first, since its own colon would otherwise be taken for the port
  // separator: "user:pw@host:80" becomes "host:80".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  // A bracketed address contains colons itself, so the port is looked for only after the closing
  // bracket: "[::1]:8080" gives host "[::1]" and remainder ":8080".
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      for (char c : after.substr(1))
        if (!IsDigit(c)) return false;
    }
  } else if (size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
    // Only digits are checked, not the range of the port; a colon with nothing after it passes.
    host = authority.substr(0, portColon);
    for (char c : authority.substr(portColon + 1))
      if (!IsDigit(c)) return false;
  }
  if (host.empty()) return scheme == "file";  // file:///path has an empty host
  // More than two characters means something stands between the brackets, so "[]" is refused.
  if (host.front() == '[') return host.size() > 2;
  // The cuts above have already removed the other delimiters, so in practice this catches stray
  // brackets, as in "a]b".
  for (char c : host)
    if (c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || c == '@' || c == ':') return false;
  return true;
}

// Walks the text while counting UTF-16 units, with `cut` holding the byte offset after the last
// character that fitted. For "a😀b" and a bound of 2, "a" takes one unit, the emoji would raise the
// count to 3, and the result is "a".
std::string ExtensionUtils::Truncate(const std::string& value, int maxLength) {
  if (value.empty()) return value;
  if (maxLength < 0) {
    // Shorter than any bound only when the bound is not negative: a negative one is refused.
    throw std::out_of_range("Truncate: maxLength must not be negative");
  }
  size_t units = 0;
  size_t cut = 0;
  for (size_t i = 0; i < value.size();) {
    auto [cp, len] = DecodeUtf8(value, i);
    size_t charUnits = cp > 0xFFFF ? 2 : 1;
    // The cast relies on the negative check above; a negative bound would turn into a huge one and
    // nothing would be cut.
    if (units + charUnits > static_cast<size_t>(maxLength)) return value.substr(0, cut);
    units += charUnits;
    i += len;
    cut = i;
  }
  return value;
}

std::string ExtensionUtils::AddSpacesForCamelCase(std::string_view text) {
  if (text.empty()) return "";
  std::string out;
  // At most one space is added per character, so twice the byte count is enough without growing
  // again.
  out.reserve(text.size() * 2);
  auto [firstCp, firstLen] = DecodeUtf8(text, 0);
  (void)firstCp;
  out.append(text.substr(0, firstLen));
  uint32_t previous = firstCp;
  for (size_t i = firstLen; i < text.size();) {
    auto [cp, len] = DecodeUtf8(text, i);
    // `previous` is the preceding character of the source, not of the output, so "My Game" keeps
    // its single space.
    if (IsUpperCaseLetter(cp) && previous != ' ') out.push_back(' ');
    out.append(text.substr(i, len));
    previous = cp;
    i += len;
  }
  return out;
}

// The null test comes first because the later ones dereference the component, and then its object.
bool CanRunRoutines(const Component* component) {
  if (!component || !component->IsAlive()) return false;
  GameObject* object = component->gameObject();
  return object && !object->isPendingDestroy() && object->activeInHierarchy();
}

// The result is 0 when the owner cannot run routines, otherwise the id from InvokeAfter. An empty
// callback is still scheduled and then does nothing.
RoutineId ExtensionUtils::ExecuteAfterTime(Component* instance, std::function<void()> callback, float delay) {
  if (!CanRunRoutines(instance)) return 0;
  Ref<Component> owner(instance);
  return instance->InvokeAfter(delay, [owner, callback = std::move(callback)] {
    // The owner's scheduler stops this routine when the owner dies or is deactivated; the check
    // keeps the promise even if a callback elsewhere destroyed it earlier in this frame.
    if (owner && callback) callback();
  });
}

void ExtensionUtils::InvokeDelayed(Component* instance, std::function<void()> callback, float delay) {
  ExecuteAfterTime(instance, std::move(callback), delay);
}

// A reference that yields null needs no test here; CanRunRoutines turns it away.
void ExtensionUtils::InvokeDelayed(const Ref<Component>& instance, std::function<void()> callback, float delay) {
  ExecuteAfterTime(instance.get(), std::move(callback), delay);
}

// The value becomes the alpha itself, so a larger number makes the image more opaque. It is not
// clamped here.
void ExtensionUtils::SetTransparency(Image* image, float transparency) {
  if (!image) return;
  image->color = image->color.WithAlpha(transparency);
}

}  // namespace fourinarow
