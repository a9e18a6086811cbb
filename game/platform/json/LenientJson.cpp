// Lenient JSON: a recursive-descent parser over bytes with an explicit depth bound. Each byte is
// looked at a bounded number of times, so any input finishes in linear time.
#include "platform/json/LenientJson.h"

#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/Utf8.h"

namespace fourinarow {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return false;
  switch (c) {
    case ' ': case '{': case '}': case '[': case ']': case ':': case ',': case '"':
      return false;
    default:
      return true;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

class LenientParser {
 public:
  LenientParser(std::string_view text, const JsonLimits& limits) : _text(text), _limits(limits) {}

  Result<nlohmann::json> Run() {
    SkipWhitespace();
    if (AtEnd()) return Error("empty document", _pos);
    nlohmann::json value;
    if (!ParseValue(value, 0)) return _error;
    SkipWhitespace();
    if (!AtEnd()) return Error("unexpected text after the value", _pos);
    return value;
  }

 private:
  Status Error(const std::string& what, std::size_t at) {
    return Status(StatusCode::InvalidArgument, "lenient JSON: " + what + " at byte " + std::to_string(at));
  }
  bool Fail(const std::string& what, std::size_t at) {
    _error = Error(what, at);
    return false;
  }

  bool AtEnd() const { return _pos >= _text.size(); }
  char Peek() const { return _text[_pos]; }
  void SkipWhitespace() {
    while (!AtEnd() && IsWhitespace(Peek())) ++_pos;
  }

  bool ParseValue(nlohmann::json& out, int depth) {
    if (AtEnd()) return Fail("expected a value, found the end", _pos);
    const char c = Peek();
    if (c == '{') return ParseObject(out, depth + 1);
    if (c == '[') return ParseArray(out, depth + 1);
    if (c == '"') {
      std::string text;
      if (!ParseString(text)) return false;
      out = std::move(text);
      return true;
    }
    if (!IsWordByte(c)) return Fail(Describe(c) + " where a value was expected", _pos);
    const std::size_t start = _pos;
    std::string word;
    if (!ParseWord(word)) return false;
    return WordValue(word, start, out);
  }

  bool WordValue(std::string& word, std::size_t start, nlohmann::json& out) {
    if (word == "true") {
      out = true;
    } else if (word == "false") {
      out = false;
    } else if (word == "null") {
      out = nullptr;
    } else if (IsJsonNumber(word)) {
      // nlohmann's own number reading, so numbers mean the same here as in strict documents.
      nlohmann::json number = nlohmann::json::parse(word, nullptr, /*allow_exceptions=*/false);
      if (number.is_discarded()) return Fail("number out of range", start);
      out = std::move(number);
    } else {
      out = std::move(word);
    }
    return true;
  }

  bool ParseObject(nlohmann::json& out, int depth) {
    if (depth > _limits.maxDepth) return Fail("nesting deeper than " + std::to_string(_limits.maxDepth), _pos);
    ++_pos;  // '{'
    out = nlohmann::json::object();
    SkipWhitespace();
    if (!AtEnd() && Peek() == '}') {
      ++_pos;
      return true;
    }
    while (true) {
      SkipWhitespace();
      std::string key;
      if (AtEnd()) return Fail("unterminated object", _pos);
      if (Peek() == '"') {
        if (!ParseString(key)) return false;
      } else if (IsWordByte(Peek())) {
        if (!ParseWord(key)) return false;
      } else {
        return Fail(Describe(Peek()) + " where a key was expected", _pos);
      }
      SkipWhitespace();
      if (AtEnd() || Peek() != ':') return Fail("expected ':' after a key", _pos);
      ++_pos;
      SkipWhitespace();
      nlohmann::json value;
      if (!ParseValue(value, depth)) return false;
      out[key] = std::move(value);
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated object", _pos);
      if (Peek() == '}') {
        ++_pos;
        return true;
      }
      if (Peek() != ',') return Fail("expected ',' or '}' in an object", _pos);
      ++_pos;
    }
  }

  bool ParseArray(nlohmann::json& out, int depth) {
    if (depth > _limits.maxDepth) return Fail("nesting deeper than " + std::to_string(_limits.maxDepth), _pos);
    ++_pos;  // '['
    out = nlohmann::json::array();
    SkipWhitespace();
    if (!AtEnd() && Peek() == ']') {
      ++_pos;
      return true;
    }
    while (true) {
      SkipWhitespace();
      nlohmann::json value;
      if (!ParseValue(value, depth)) return false;
      out.push_back(std::move(value));
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated array", _pos);
      if (Peek() == ']') {
        ++_pos;
        return true;
      }
      if (Peek() != ',') return Fail("expected ',' or ']' in an array", _pos);
      ++_pos;
    }
  }

  // At a word byte. Reads the word and checks that it is UTF-8.
  bool ParseWord(std::string& out) {
    const std::size_t start = _pos;
    while (!AtEnd() && IsWordByte(Peek())) ++_pos;
    const std::string_view word = _text.substr(start, _pos - start);
    if (const std::size_t bad = FindInvalidUtf8(word); bad != word.size()) {
      return Fail("invalid UTF-8", start + bad);
    }
    out.assign(word);
    return true;
  }

  // At '"'. Reads through the closing quote, decoding escapes.
  bool ParseString(std::string& out) {
    const std::size_t open = _pos;
    ++_pos;
    std::size_t runStart = _pos;  // raw bytes since the last escape, copied in one go
    const auto flushRun = [&] { out.append(_text.substr(runStart, _pos - runStart)); };
    while (true) {
      if (AtEnd()) return Fail("unterminated string starting", open);
      const char c = Peek();
      if (c == '"') {
        flushRun();
        ++_pos;
        break;
      }
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string", _pos);
      if (c != '\\') {
        ++_pos;
        continue;
      }
      flushRun();
      const std::size_t escape = _pos;
      ++_pos;
      if (AtEnd()) return Fail("unterminated string starting", open);
      switch (Peek()) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          ++_pos;
          std::uint32_t unit = 0;
          if (!ReadHex4(unit, escape)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("lone low surrogate in \\u escape", escape);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (_text.substr(_pos, 2) != "\\u") return Fail("high surrogate without its low half", escape);
            _pos += 2;
            std::uint32_t low = 0;
            if (!ReadHex4(low, escape)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("high surrogate without its low half", escape);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, unit);
          runStart = _pos;
          continue;  // _pos is already past the escape
        }
        default:
          return Fail("invalid escape", escape);
      }
      ++_pos;
      runStart = _pos;
    }
    if (const std::size_t bad = FindInvalidUtf8(out); bad != out.size()) {
      return Fail("invalid UTF-8 in the string starting", open);
    }
    return true;
  }

  bool ReadHex4(std::uint32_t& out, std::size_t escape) {
    if (_text.size() - _pos < 4) return Fail("incomplete \\u escape", escape);
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexValue(_text[_pos + k]);
      if (digit < 0) return Fail("incomplete \\u escape", escape);
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    _pos += 4;
    return true;
  }

  static std::string Describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
    static const char* digits = "0123456789abcdef";
    return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 0xF];
  }

  std::string_view _text;
  JsonLimits _limits;
  std::size_t _pos = 0;
  Status _error;
};

}  // namespace

Result<nlohmann::json> ParseLenientJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return Status(StatusCode::InvalidArgument, "lenient JSON: document of " + std::to_string(text.size()) +
                                                   " bytes is larger than the limit of " +
                                                   std::to_string(limits.maxBytes));
  }
  try {
    return LenientParser(text, limits).Run();
  } catch (const std::exception& e) {
    // Only allocation can throw here; report it like any other refusal.
    return Status(StatusCode::InvalidArgument, std::string("lenient JSON: ") + e.what());
  }
}

}  // namespace fourinarow
