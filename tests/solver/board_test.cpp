/*
 * Checks which pours a Board allows, when a bottle counts as completed and which boards it refuses
 * to build. Bottles are lists of colour numbers with the top ball first. Completion is a state of
 * its own, reached by a pour or passed in as a flag, and not read off the colours alone.
 */
#include "solver/board.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tintaro::solver {
namespace {

struct MoveCase {
    const char* name;
    std::vector<std::vector<int>> bottles;
    std::vector<bool> completed;
    int from;
    int to;
    bool legal;
};

TEST(Board, MoveRule) {
    const MoveCase cases[] = {
        {"empty target takes any ball", {{0, 1}, {}}, {}, 0, 1, true},
        {"same colour with room", {{0, 1}, {0, 2}}, {}, 0, 1, true},
        {"other colour", {{0}, {1, 2}}, {}, 0, 1, false},
        {"full target of the same colour", {{0}, {0, 1, 2, 3}}, {}, 0, 1, false},
        {"completed target", {{0}, {0, 0, 0, 0}}, {false, true}, 0, 1, false},
        {"completed source", {{1, 1, 1, 1}, {}}, {true}, 0, 1, false},
        {"never-poured full bottle gives", {{2, 2, 2, 2}, {}}, {}, 0, 1, true},
        {"never-poured full bottle gives to its colour", {{2, 2, 2, 2}, {2}}, {}, 0, 1, true},
        {"empty source", {{}, {}}, {}, 0, 1, false},
        {"same bottle", {{0}, {}}, {}, 0, 0, false},
        {"out of range", {{0}, {}}, {}, 0, 2, false},
    };
    for (const auto& c : cases) {
        const auto board = Board::fromBottles(c.bottles, c.completed);
        ASSERT_TRUE(board) << c.name;
        EXPECT_EQ(board->canMove(c.from, c.to), c.legal) << c.name;
        // The move list must agree with canMove and hold a legal move once, not twice.
        const auto moves = board->legalMoves();
        EXPECT_EQ(std::count(moves.begin(), moves.end(), Move{c.from, c.to}), c.legal ? 1 : 0)
            << c.name;
    }
}

TEST(Board, OnlyAPourCompletesABottle) {
    auto board = *Board::fromBottles({{3, 3, 3, 3}, {3, 3, 3}, {3}, {}});
    EXPECT_FALSE(board.isCompleted(0));
    EXPECT_FALSE(board.isWon());
    // Bottle 1 goes from three balls to four alike and is completed; its balls then read as -1 and
    // it gives none away. Bottle 0 was built full, so it needs a ball poured out to bottle 3 and
    // back before it counts.
    board.apply({2, 1});  // fills bottle 1 with four of one colour
    EXPECT_TRUE(board.isCompleted(1));
    EXPECT_EQ(board.balls(1), std::vector<int>(4, -1));
    EXPECT_FALSE(board.canMove(1, 3));
    board.apply({0, 3});
    board.apply({3, 0});
    EXPECT_TRUE(board.isCompleted(0));
    EXPECT_TRUE(board.isWon());

    // The pour fits because the top colours match, but a full bottle of mixed colours is not
    // completed and keeps its colours.
    auto mixed = *Board::fromBottles({{2, 1, 2}, {2}});
    mixed.apply({1, 0});
    EXPECT_FALSE(mixed.isCompleted(0));
    EXPECT_EQ(mixed.balls(0), (std::vector<int>{2, 2, 1, 2}));
}

TEST(Board, RejectsWhatCannotBeHeld) {
    std::string error;
    // One bottle, one ball or one colour too many is refused, as is a completed flag on a bottle
    // of mixed colours.
    EXPECT_FALSE(Board::fromBottles(std::vector<std::vector<int>>(17), {}, &error));
    EXPECT_FALSE(Board::fromBottles({{0, 0, 0, 0, 0}}, {}, &error));
    EXPECT_FALSE(Board::fromBottles({{14}}, {}, &error));
    EXPECT_FALSE(Board::fromBottles({{0, 0, 1, 0}}, {true}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tintaro::solver
