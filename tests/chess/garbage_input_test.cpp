// Random and mangled input must never crash, and whatever is accepted must
// behave consistently.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chess/position.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSeeds[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/4P3/8/8/8/8/3p4/k6K b K- e3 +12 0042",
};

// Characters that FEN and move texts are made of, plus a few that are not.
constexpr std::string_view kAlphabet = "pnbrqkPNBRQK0123456789/ -+wabcdefgh\t\n\0xX"sv;

std::string mangled(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, 4);
  std::uniform_int_distribution<std::size_t> letter(0, kAlphabet.size() - 1);
  for (int edit = edits(random); edit > 0; --edit) {
    std::uniform_int_distribution<std::size_t> place(0, text.size());
    const std::size_t at = place(random);
    switch (random() % 3) {
      case 0: text.insert(at, 1, kAlphabet[letter(random)]); break;
      case 1: if (at < text.size()) text.erase(at, 1); break;
      default: if (at < text.size()) text[at] = kAlphabet[letter(random)]; break;
    }
  }
  return text;
}

std::string randomText(std::mt19937& random, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(length(random), '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

TEST(GarbageFen, AcceptedTextRendersStably) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = round % 4 == 0 ? randomText(random, 100)
                                            : mangled(std::string(kSeeds[round % 4]), random);
    const auto position = chess::Position::fromFen(text);
    if (!position) continue;
    // The normalised form reads back to itself, and the position can be
    // searched and played on.
    const std::string rendered = position->fen();
    const auto reread = chess::Position::fromFen(rendered);
    ASSERT_TRUE(reread.has_value()) << text;
    EXPECT_EQ(reread->fen(), rendered) << text;
    chess::perft(*position, 2);
    for (const std::string& move : position->legalMoves()) {
      chess::Position next = *position;
      EXPECT_TRUE(next.play(move)) << text << " " << move;
    }
  }
}

TEST(GarbageMoves, OnlyLegalTextsArePlayed) {
  std::mt19937 random(7);
  chess::Position position = chess::Position::start();
  for (int round = 0; round < 30000; ++round) {
    const std::vector<std::string> legal = position.legalMoves();
    // Restarting now and then keeps the games out of long bare endgames.
    if (legal.empty() || round % 600 == 0) {
      position = chess::Position::start();
      continue;
    }
    // Every third text is a legal move, so the game moves on through
    // positions with castling, en passant and promotions.
    const std::string& someLegal = legal[random() % legal.size()];
    const std::string text = round % 3 == 0   ? someLegal
                             : round % 3 == 1 ? mangled(someLegal, random)
                                              : randomText(random, 8);
    const bool isLegal = std::find(legal.begin(), legal.end(), text) != legal.end();
    const std::string before = position.fen();
    ASSERT_EQ(position.play(text), isLegal) << before << " " << text;
    if (!isLegal) {
      EXPECT_EQ(position.fen(), before) << text;
    }
  }
}

}  // namespace
