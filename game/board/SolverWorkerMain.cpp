// fourinarow-solver: the browser's solver worker (a Web Worker built with BUILD_AS_WORKER). It answers
// one search a message (rules/SearchMessage.h) and keeps its solver's table and the opening book
// between searches.
#include <emscripten/emscripten.h>

#include <memory>
#include <string>

#include "rules/SearchMessage.h"

namespace {

using namespace fourinarow;

// 2^21 entries (32 MB): the same table as the desktop's worker thread.
constexpr int TABLE_BITS = 21;

std::unique_ptr<rules::Solver> gSolver;
rules::OpeningBook gBook;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void SolveInWorker(char* data, int size) {
  std::optional<rules::SearchRequest> request = rules::DecodeSearch(std::string_view(data, static_cast<size_t>(size)));
  rules::LevelChoice choice;
  if (request) {
    if (!request->book.empty()) gBook.Parse(request->book);
    const rules::Position& position = request->position;
    if (!gSolver || gSolver->columns() != position.columns() || gSolver->rows() != position.rows())
      gSolver = std::make_unique<rules::Solver>(position.columns(), position.rows(), TABLE_BITS);
    rules::FixedDraw random(request->draw);
    choice = rules::ChooseLevelColumn(*gSolver, position, request->level, random, gBook.size() ? &gBook : nullptr);
  }
  const std::string answer = rules::EncodeChoice(choice);
  emscripten_worker_respond(const_cast<char*>(answer.data()), static_cast<int>(answer.size()));
}

int main() { return 0; }
