// Writes the benchmark's game of the given number of plies (default 300) as
// UCI move texts on one line, for the driver's "position" commands.
#include <cstdio>
#include <cstdlib>

#include "long_game.h"

int main(int argc, char** argv) {
  const long plies = argc > 1 ? std::atol(argv[1]) : 300;
  const auto game = bench::longGame(static_cast<std::size_t>(plies));
  for (std::size_t i = 0; i < game.size(); ++i) std::printf(i ? " %s" : "%s", game[i].c_str());
  std::printf("\n");
}
