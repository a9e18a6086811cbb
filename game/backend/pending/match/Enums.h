// Stand-in until the match library provides this header; added to the include path only while
// game/match/Game.h does not exist.
#pragma once
#include <string_view>
namespace fourinarow {
enum class LoginType { None = 0, Guest = 1 };
constexpr std::string_view LoginTypeName(LoginType t) { return t == LoginType::Guest ? "Guest" : "None"; }
}
