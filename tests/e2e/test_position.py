"""Game position: `position`, `ucinewgame` and `d` through the real program."""

import random
import re
import unittest

from harness import START_FEN, WAIT, EngineTestCase

AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"
CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
PROMOTE = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1"
BARE = "4k3/8/8/8/8/8/8/4K3"
FEN_SHAPE = re.compile(r"([1-8pnbrqkPNBRQK]+/){7}[1-8pnbrqkPNBRQK]+ [wb] [KQkq-]+ "
                       r"(-|[a-h][36]) \d+ \d+")

CASES = [
    # Start position and move lists
    ("position startpos", START_FEN),
    ("position startpos moves e2e4 e7e5",
     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"),
    ("position startpos moves e2e4 e2e4 g1f3", AFTER_E4),
    ("position startpos moves e2e4 x e7e5", AFTER_E4),
    ("position startpos moves e2e4 moves e7e5", AFTER_E4),
    ("position startpos moves", START_FEN),
    ("position startpos e2e4", START_FEN),
    ("position moves e2e4", START_FEN),
    ("position fen", START_FEN),
    ("position", START_FEN),
    ("position Startpos moves e2e4", START_FEN),
    ("position startpos MOVES e2e4", START_FEN),
    ("position fen moves e2e4", AFTER_E4),
    ("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - moves e2e4", AFTER_E4),
    (f"position fen {BARE} w - - 0 1 extra moves e1e2", f"{BARE} w - - 0 1"),
    (f"position fen {BARE} w - - 0 1 moves", f"{BARE} w - - 0 1"),
    (f"position fen {BARE} w - - 0 1 moves e1e2 x e8e7", "4k3/8/8/8/8/8/4K3/8 b - - 1 1"),
    (f"position fen {BARE}  w   -  -  0  1", f"{BARE} w - - 0 1"),
    # Move texts that are rejected
    ("position startpos moves E2E4", START_FEN),
    ("position startpos moves e2-e4", START_FEN),
    ("position startpos moves e2e4e5", START_FEN),
    ("position startpos moves e2e4q", START_FEN),
    ("position startpos moves e2", START_FEN),
    ("position startpos moves e2e9", START_FEN),
    ("position startpos moves 0000 e2e4", START_FEN),
    ("position startpos moves e2e5", START_FEN),
    ("position startpos moves e7e5", START_FEN),
    # Promotions
    (f"position fen {PROMOTE} moves e7e8Q", PROMOTE),
    (f"position fen {PROMOTE} moves e7e8", PROMOTE),
    (f"position fen {PROMOTE} moves e7e8k", PROMOTE),
    (f"position fen {PROMOTE} moves e7e8q a8b7", "4Q3/1k6/8/8/8/8/8/4K3 w - - 1 2"),
    ("position fen 1r5k/P7/8/8/8/8/8/K7 w - - 3 9 moves a7b8n", "1N5k/8/8/8/8/8/8/K7 b - - 0 9"),
    ("position fen k7/8/8/8/8/8/p7/7K b - - 5 40 moves a2a1r", "k7/8/8/8/8/8/8/r6K w - - 0 41"),
    # Castling and the loss of castling rights
    (f"position fen {CASTLING} moves e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"),
    (f"position fen {CASTLING} moves e1g1 e8c8", "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"),
    (f"position fen {CASTLING} moves e1c1 e8g8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"),
    (f"position fen {CASTLING} moves e1h1", CASTLING),
    (f"position fen {CASTLING} moves a1b1", "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 1 1"),
    (f"position fen {CASTLING} moves h1h8", "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1"),
    (f"position fen {CASTLING} moves e1e2", "r3k2r/8/8/8/8/8/4K3/R6R b kq - 1 1"),
    (f"position fen {CASTLING} moves e1e2 a8a7", "4k2r/r7/8/8/8/8/4K3/R6R w k - 2 2"),
    (f"position fen {CASTLING} moves e1f1 h8h1 f1g1", "r3k3/8/8/8/8/8/8/R4K1r w q - 0 2"),
    (f"position fen {CASTLING} moves e1f1 h8h1 f1g2", "r3k3/8/8/8/8/8/6K1/R6r b q - 1 2"),
    ("position fen r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1"),
    ("position fen r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1 moves a1b1",
     "r3k2r/8/8/8/8/8/8/1R2K2R b qkK - 1 1"),
    ("position fen 4k3/8/8/8/8/8/8/4K2R w K- - 0 1", "4k3/8/8/8/8/8/8/4K2R w K- - 0 1"),
    ("position fen 4k3/8/8/8/8/8/8/4K2R w KQkq- - 0 1", "4k3/8/8/8/8/8/8/4K2R w KQkq- - 0 1"),
    (f"position fen {BARE} w KQkq - 0 1", f"{BARE} w KQkq - 0 1"),
    ("position fen 4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1 moves e1g1",
     "4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1"),
    ("position fen 4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1 moves e1c1",
     "4k3/8/8/8/8/8/5r2/2KR3R b - - 1 1"),
    ("position fen 4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1 moves e1g1",
     "4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1"),
    # En passant
    ("position startpos moves e2e4 d7d5 e4e5 f7f5",
     "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"),
    ("position startpos moves e2e4 d7d5 e4e5 f7f5 e5f6",
     "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"),
    ("position startpos moves e2e4 d7d5 e4e5 f7f5 g1f3 b8c6 e5f6",
     "r1bqkbnr/ppp1p1pp/2n5/3pPp2/8/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 4"),
    (f"position fen {AFTER_E4} moves d7d5",
     "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2"),
    (f"position fen {BARE} w - c6 0 1", f"{BARE} w - c6 0 1"),
    (f"position fen {BARE} b - c3 0 1", f"{BARE} b - c3 0 1"),
    # Counters
    ("position startpos moves g1f3 g8f6 f3g1 f6g8",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3"),
    (f"position fen {BARE} w - - +3 +7", f"{BARE} w - - 3 7"),
    (f"position fen {BARE} w - - +0 1", f"{BARE} w - - 0 1"),
    (f"position fen {BARE} b - - 10 20 moves e8d8", "3k4/8/8/8/8/8/8/4K3 w - - 11 21"),
    # Piece placement is normalised, the position itself is not validated
    ("position fen 44/8/8/8/8/8/8/K6k w - - 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1"),
    ("position fen k07/8/8/8/8/8/8/1111K3 w - - 0 1", "k7/8/8/8/8/8/8/4K3 w - - 0 1"),
    ("position fen 8/8/8/8/8/8/8/8 w - - 0 1", "8/8/8/8/8/8/8/8 w - - 0 1"),
    ("position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4", "8/8/8/8/8/8/8/8 w - - 0 1"),
    ("position fen P6k/8/8/8/8/8/8/p6K w - - 0 1", "P6k/8/8/8/8/8/8/p6K w - - 0 1"),
    ("position fen 4k3/8/8/8/8/8/8/4R2K w - - 0 1", "4k3/8/8/8/8/8/8/4R2K w - - 0 1"),
    ("position fen 4k3/8/8/8/8/8/8/R7 w - - 0 1 moves a1a8", "R3k3/8/8/8/8/8/8/8 b - - 1 1"),
    # Mate and stalemate accept no move; draws by rule do
    ("position startpos moves f2f3 e7e5 g2g4 d8h4 a2a3",
     "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"),
    ("position fen k7/8/1Q6/8/8/8/8/7K b - - 0 1 moves a8b8", "k7/8/1Q6/8/8/8/8/7K b - - 0 1"),
    ("position fen k7/8/8/8/8/8/8/K7 w - - 150 80 moves a1a2 a8b8",
     "1k6/8/8/8/8/8/K7/8 w - - 152 81"),
    ("position startpos moves" + " g1f3 g8f6 f3g1 f6g8" * 3 + " e2e4",
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 7"),
]

REJECTED_FENS = [
    "9/8/8/8/8/8/8/K6k w - - 0 1",
    "7/8/8/8/8/8/8/K6k w - - 0 1",
    "8/8/8/8/8/8/K6k w - - 0 1",
    "8/8/8/8/8/8/8/8/K6k w - - 0 1",
    "8/8/8/8/8/8/8/K6k/ w - - 0 1",
    "8/8/8/8/8/8/8/K6x w - - 0 1",
    "8/8/8/8/8/8/8/K5k1p w - - 0 1",
    "8/8/8/8/8/8/8/K6k W - - 0 1",
    "8/8/8/8/8/8/8/K6k - - - 0 1",
    "8/8/8/8/8/8/8/K6k w KK - 0 1",
    "8/8/8/8/8/8/8/K6k w -- - 0 1",
    "8/8/8/8/8/8/8/K6k w KQkqX - 0 1",
    "8/8/8/8/8/8/8/K6k w - e4 0 1",
    "8/8/8/8/8/8/8/K6k w - E3 0 1",
    "8/8/8/8/8/8/8/K6k w - e 0 1",
    "8/8/8/8/8/8/8/K6k w - i3 0 1",
    "8/8/8/8/8/8/8/K6k w - - -1 1",
    "8/8/8/8/8/8/8/K6k w - - 0 0",
    "8/8/8/8/8/8/8/K6k w - - 0 -1",
    "8/8/8/8/8/8/8/K6k w - - x 1",
    "8/8/8/8/8/8/8/K6k w - - 1.5 1",
    "8/8/8/8/8/8/8/K6k w - - 0",
    "8/8/8/8/8/8/8/K6k",
]


class Position(EngineTestCase):

    def setUp(self):
        self.engine = self.start_engine()

    def fen_after(self, command):
        self.engine.send(command)
        self.engine.send("d")
        lines = self.engine.sync()
        self.assertEqual(len(lines), 1, lines)
        return lines[0]

    def test_positions(self):
        for command, expected in CASES:
            with self.subTest(command[:120]):
                self.assertEqual(self.fen_after(command), expected)

    def test_rejected_fen_gives_start_position_and_moves_play_there(self):
        for fen in REJECTED_FENS:
            with self.subTest(fen):
                self.assertEqual(self.fen_after(f"position fen {fen}"), START_FEN)
                self.engine.send(f"position fen {BARE} w - - 0 1")
                self.assertEqual(self.fen_after(f"position fen {fen} moves e2e4"), AFTER_E4)

    def test_ucinewgame(self):
        for command in ("ucinewgame", "ucinewgame now"):
            with self.subTest(command):
                self.engine.send(f"position fen {CASTLING} moves e1g1")
                self.assertEqual(self.fen_after(command), START_FEN)

    def test_ten_thousand_moves(self):
        moves = " g1f3 g8f6 f3g1 f6g8" * 2500
        self.engine.send("position startpos moves" + moves)
        self.engine.send("d")
        self.assertEqual(self.engine.wait_for(FEN_SHAPE, timeout=WAIT * 3),
                         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 10000 5001")
        self.assertEqual(self.fen_after("position startpos moves" + " e2e4" * 10000), AFTER_E4)

    def test_garbage_never_crashes_or_hangs(self):
        rng = random.Random(20240611)
        alphabet = "pnbrqkPNBRQK0123456789/-wb +abcdefgh"
        garbage = [
            "position fen " + "/" * 5000,
            "position fen " + "9" * 100000,
            f"position fen {BARE} w - - 99999999999999999999999 1",
            f"position fen {BARE} w - - 0 99999999999999999999999",
            "position fen " + " ".join(["8"] * 2000),
            "position startpos moves " + "a1a1 " * 1000,
            "position fen moves moves moves",
        ]
        garbage += ["position fen " + "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 80)))
                    for _ in range(300)]
        garbage += ["position startpos moves " + " ".join(
            rng.choice("abcdefgh") + rng.choice("12345678") + rng.choice("abcdefgh")
            + rng.choice("12345678") + rng.choice(["", "", "q", "n"]) for _ in range(60))
            for _ in range(100)]
        for index, command in enumerate(garbage):
            self.engine.send(command)
            self.engine.send("d")
            if index % 50 == 0:
                for fen in self.engine.sync():
                    self.assertRegex(fen, FEN_SHAPE)
        self.engine.send_raw(bytes(rng.randrange(256) for _ in range(20000)).replace(b"\n", b" ")
                             + b"\n")
        self.engine.send("position fen \x00\x01\x02 w - - 0 1")
        for fen in self.engine.sync():
            self.assertRegex(fen, FEN_SHAPE)
        self.assertEqual(self.fen_after("position startpos moves e2e4"), AFTER_E4)


if __name__ == "__main__":
    unittest.main()
