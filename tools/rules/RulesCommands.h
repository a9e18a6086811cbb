// The rules tool's commands, once the command line has been read: each writes its output to `out`
// only when it succeeds and otherwise returns the error to print (nothing has been written then).
//
//   if (Status s = RunPlay(7, 6, "4455", std::cout); !s.ok()) return Fail(s.message());
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "platform/Status.h"

namespace fourinarow {

// `moves` are 1-based column digits, first seat first. Writes the board (top row first) and then
// "winner: 0", "winner: 1", "draw" or "ongoing". Error: the first invalid move, named
// "move N ('d'): why".
Status RunPlay(int columns, int rows, const std::string& moves, std::ostream& out);

// Writes "PLY COUNT" for each ply from 0 to `plies`: the distinct positions after exactly PLY drops.
Status RunPerft(int columns, int rows, int plies, std::ostream& out);

// Plays `moves` as RunPlay does, then writes the column (1-based) the computer opponent drops into
// for the side to move, its random numbers seeded with `seed`.
Status RunComputerChoice(int columns, int rows, const std::string& moves, unsigned long long seed, std::ostream& out);

// How `solve` answers.
struct SolveOptions {
  bool weak = false;   // the sign of the score only
  bool stats = false;  // add the nodes searched and the time taken
  int depth = -1;      // plies to search; -1: to the end (a default depth on boards too large for that)
};

// Reads one position a line from `in` (its first word: the moves, as RunPlay takes them; a blank
// line is skipped, anything after the first word is ignored, so a file of "MOVES SCORE" lines can be
// read back) and writes "MOVES SCORE", or "MOVES SCORE NODES MICROSECONDS" with stats, one line each,
// as soon as it is solved. A bad line writes "fourinarow-rules: line N: why" to `err` and the rest
// still run. Returns the exit status: 0, or 2 when a line was bad.
int RunSolve(int columns, int rows, const SolveOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

// Writes an opening book for the first seat: for each position it can reach in fewer than `plies`
// moves (its own moves as chosen here, every reply of the second seat), "MOVES COLUMN" with a column
// (1-based) the solver proves to win, the centre-most first; mirror images are written once. Lines
// come out as they are proven.
Status RunBook(int plies, std::ostream& out);

}  // namespace fourinarow
