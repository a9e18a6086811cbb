// A solver search as a message and its answer as another, for a search that runs somewhere
// else than the board (the browser's solver worker). Text, one field a line:
//
//   request:  "COLUMNS ROWS LEVEL DRAW\n" then "M c,c,c\n" (the moves, 0-based) or "B s;s;s\n" (each
//             column's chips from the bottom, 1 or 2, columns split by ';'), then the opening book's
//             text (may be empty)
//   answer:   "COLUMN SCORE FROMBOOK SECONDBEST"
//
//   std::string message = EncodeSearch(position, level, draw, &bookText);
//   std::optional<SearchRequest> request = DecodeSearch(message);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rules/Levels.h"
#include "rules/Solver.h"

namespace fourinarow::rules {

struct SearchRequest {
  Position position{1, 1};
  Level level = Level::Perfect;
  float draw = 0;
  std::string book;  // the opening book's text
};

std::string EncodeSearch(const Position& position, Level level, float draw, std::string_view book);
// nullopt when the message is not one EncodeSearch makes (or the position it names is not legal).
std::optional<SearchRequest> DecodeSearch(std::string_view message);

std::string EncodeChoice(const LevelChoice& choice);
// A choice of column -1 when the text is not one EncodeChoice makes.
LevelChoice DecodeChoice(std::string_view text);

}  // namespace fourinarow::rules
