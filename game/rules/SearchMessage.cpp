// The solver's search and answer as text messages.
#include "rules/SearchMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "rules/Board.h"

namespace fourinarow::rules {
namespace {

constexpr int MAX_SIDE = 64;

// Reads a whole number from `text` at `pos`; false when there is none.
bool ReadInt(std::string_view text, size_t& pos, int& value) {
  size_t start = pos;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  long number = 0;
  size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9) {
    number = number * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) {
    pos = start;
    return false;
  }
  value = static_cast<int>(negative ? -number : number);
  return true;
}

std::optional<Position> PositionFromMoves(int columns, int rows, std::string_view moves) {
  Position position(columns, rows);
  size_t pos = 0;
  while (pos < moves.size()) {
    int column = 0;
    if (!ReadInt(moves, pos, column)) return std::nullopt;
    if (column < 0 || column >= columns || !position.CanPlay(column) || position.lastMoveWon()) return std::nullopt;
    position.Play(column);
    if (pos < moves.size()) {
      if (moves[pos] != ',') return std::nullopt;
      ++pos;
    }
  }
  return position;
}

std::optional<Position> PositionFromStacks(int columns, int rows, std::string_view stacks) {
  Board board(columns, rows);
  int column = 0, row = 0;
  for (char c : stacks) {
    if (c == ';') {
      ++column;
      row = 0;
      continue;
    }
    if ((c != '1' && c != '2') || column >= columns || row >= rows) return std::nullopt;
    board.Set(board.CellIndex(column, row), c == '1' ? ChipColor::Chip1 : ChipColor::Chip2);
    ++row;
  }
  if (column != columns - 1) return std::nullopt;
  return Position::FromBoard(board);
}

}  // namespace

std::string EncodeSearch(const Position& position, Level level, float draw, std::string_view book) {
  std::string text = std::to_string(position.columns()) + " " + std::to_string(position.rows()) + " " +
                     std::to_string(static_cast<int>(level)) + " ";
  char drawText[32];
  std::snprintf(drawText, sizeof drawText, "%.9g", static_cast<double>(draw));
  text += drawText;
  text += "\n";
  // A position set up from a board has no order of moves (its history is empty or unknown, -1).
  const std::vector<int>& history = position.history();
  const bool ordered = static_cast<int>(history.size()) == position.movesPlayed() &&
                       std::all_of(history.begin(), history.end(), [](int column) { return column >= 0; });
  if (ordered) {
    text += "M ";
    for (size_t i = 0; i < position.history().size(); ++i) {
      if (i) text += ',';
      text += std::to_string(position.history()[i]);
    }
  } else {
    text += "B ";
    for (size_t c = 0; c < position.stacks().size(); ++c) {
      if (c) text += ';';
      for (std::uint8_t chip : position.stacks()[c]) text += static_cast<char>('0' + chip);
    }
  }
  text += "\n";
  text += book;
  return text;
}

std::optional<SearchRequest> DecodeSearch(std::string_view message) {
  const size_t firstEnd = message.find('\n');
  if (firstEnd == std::string_view::npos) return std::nullopt;
  const size_t secondEnd = message.find('\n', firstEnd + 1);
  if (secondEnd == std::string_view::npos) return std::nullopt;
  std::string_view head = message.substr(0, firstEnd);
  std::string_view board = message.substr(firstEnd + 1, secondEnd - firstEnd - 1);

  size_t pos = 0;
  int columns = 0, rows = 0, level = 0;
  auto space = [&] {
    if (pos >= head.size() || head[pos] != ' ') return false;
    ++pos;
    return true;
  };
  if (!ReadInt(head, pos, columns) || !space() || !ReadInt(head, pos, rows) || !space() || !ReadInt(head, pos, level) ||
      !space())
    return std::nullopt;
  if (columns < 1 || rows < 1 || columns > MAX_SIDE || rows > MAX_SIDE || level < 0 || level >= LEVEL_COUNT)
    return std::nullopt;
  // strtof needs a terminated string; the head is short.
  const std::string drawText(head.substr(pos));
  char* end = nullptr;
  const float draw = std::strtof(drawText.c_str(), &end);
  if (drawText.empty() || end != drawText.c_str() + drawText.size() || !(draw >= 0 && draw <= 1)) return std::nullopt;

  if (board.size() < 2 || board[1] != ' ') return std::nullopt;
  std::optional<Position> position;
  if (board[0] == 'M') position = PositionFromMoves(columns, rows, board.substr(2));
  else if (board[0] == 'B') position = PositionFromStacks(columns, rows, board.substr(2));
  if (!position) return std::nullopt;

  SearchRequest request;
  request.position = *position;
  request.level = static_cast<Level>(level);
  request.draw = draw;
  request.book = std::string(message.substr(secondEnd + 1));
  return request;
}

std::string EncodeChoice(const LevelChoice& choice) {
  return std::to_string(choice.column) + " " + std::to_string(choice.score) + " " + (choice.fromBook ? "1" : "0") +
         " " + (choice.secondBest ? "1" : "0");
}

LevelChoice DecodeChoice(std::string_view text) {
  LevelChoice choice;
  size_t pos = 0;
  int column = -1, score = 0, fromBook = 0, secondBest = 0;
  auto space = [&] {
    if (pos >= text.size() || text[pos] != ' ') return false;
    ++pos;
    return true;
  };
  if (!ReadInt(text, pos, column) || !space() || !ReadInt(text, pos, score) || !space() ||
      !ReadInt(text, pos, fromBook) || !space() || !ReadInt(text, pos, secondBest) || pos != text.size())
    return choice;
  choice.column = column;
  choice.score = score;
  choice.fromBook = fromBook != 0;
  choice.secondBest = secondBest != 0;
  return choice;
}

}  // namespace fourinarow::rules
