#include "simulation/play/simulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plan/stake.hpp"
#include "scripted_spins.hpp"
#include "simulation/play/fast_simulator.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/tables/state_table_builder.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {
namespace {

using testing::ScriptedSpins;

// A run on scripted spins: its parameters, the spins, and how it must end.
struct ScriptedRun {
  const char* name;
  RunParameters parameters;
  std::vector<int> spins;
  bool reached_goal;
  double final_balance;
  std::size_t drawn;
};

// NaN-aware equality of two balances.
bool same_balance(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

class SimulatorScript : public ::testing::TestWithParam<ScriptedRun> {};

TEST_P(SimulatorScript, EndsAsTheRulesSay) {
  const ScriptedRun& c = GetParam();
  // Plays the script with `play` and checks how the run ended and what it drew.
  const auto expect_scripted_end = [&](const char* form, auto&& play) {
    ScriptedSpins spins(c.spins);
    const RunOutcome outcome = play(spins);
    EXPECT_EQ(outcome.reached_goal, c.reached_goal) << form;
    EXPECT_PRED2(same_balance, outcome.final_balance, c.final_balance) << form;
    EXPECT_EQ(spins.drawn(), c.drawn) << form;
  };
  expect_scripted_end("literal",
                      [&](ScriptedSpins& spins) { return simulate_literal(c.parameters, spins); });

  const auto literal_table = StateTable::build_literal(c.parameters);
  ASSERT_TRUE(literal_table.has_value());
  expect_scripted_end("literal table",
                      [&](ScriptedSpins& spins) { return literal_table->run(spins); });

  if (const auto fast = FastSimulator::prepare(c.parameters)) {
    expect_scripted_end("cents tables", [&](ScriptedSpins& spins) { return fast->run(spins); });
    const auto table = StateTable::build(*fast);
    ASSERT_TRUE(table.has_value());
    expect_scripted_end("cents state table",
                        [&](ScriptedSpins& spins) { return table->run(spins); });
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Runs, SimulatorScript,
    ::testing::Values(
        // Zeros before the start change nothing; two red wins reach 103.
        ScriptedRun{"two_wins", {1, 100, 3, 100}, {0, 0, 5, 1, 3}, true, 103, 5},
        // Goal 0: the loop never runs.
        ScriptedRun{"goal_zero", {1, 100, 0, 100}, {5}, true, 100, 1},
        // The first stake could not be lost within the loss limit.
        ScriptedRun{"floor_first", {1, 100, 10, 0.5}, {5}, false, 100, 1},
        // A level position stakes nothing and ignores zeros; 17 is booked as a black win.
        ScriptedRun{"level", {1, 100, 1, 100}, {5, 2, 0, 0, 17, 4, 6}, true, 103, 7},
        // A zero loses against red on the other side: (3,1) -> (3,2), stake 2, still on
        // red; then black wins walk row 4 to the plan's end at column 11.
        ScriptedRun{"zero_then_plan_end",
                    {1, 100, 200, 100},
                    {1, 3, 5, 2, 0, 7, 10, 10, 10, 10, 10, 10, 10, 10, 10},
                    false,
                    122,
                    15},
        // Stakes of 0 let the plan run to its end at line 11.
        ScriptedRun{
            "plan_end", {0, 100, 1, 100}, {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21}, false, 100, 11},
        // Black wins along row 0 up to the zero stake at (0, 10) and the end.
        ScriptedRun{"row_zero",
                    {1, 100, 50, 100},
                    {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22},
                    false,
                    121,
                    11},
        // The opening balance rounds to 100.00 while the goal line stays 100.005.
        ScriptedRun{"opening_rounds", {1, 100.005, 0, 100}, {5, 1}, true, 101, 2},
        // Non-finite amounts end at once by the literal comparisons.
        ScriptedRun{"nan_balance", {1, kNaN, 20, 100}, {5}, false, kNaN, 1},
        ScriptedRun{"infinite_goal", {1, 100, kInf, 0.5}, {5}, false, 100, 1},
        ScriptedRun{"nan_unit", {kNaN, 100, 20, 100}, {5}, false, 100, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// Plays `runs` runs on equal streams in literal doubles and with `play`, one run at a time:
// both must give the same answers and final balances, drawing exactly the same spins.
template <class Play>
void expect_replays(const RunParameters& parameters, std::uint64_t seed, int runs, const char* form,
                    Play&& play) {
  SpinGenerator literal_stream(seed);
  SpinGenerator stream(seed);
  for (int run = 0; run < runs; ++run) {
    const RunOutcome expected = simulate_literal(parameters, literal_stream);
    const RunOutcome played = play(stream);
    ASSERT_EQ(played.reached_goal, expected.reached_goal) << form << ", run " << run;
    ASSERT_PRED2(same_balance, played.final_balance, expected.final_balance)
        << form << ", run " << run;
    ASSERT_EQ(stream, literal_stream) << form << ", run " << run;
  }
}

// The literal state table replays the literal runs.
void expect_literal_table_replays(const RunParameters& parameters, std::uint64_t seed, int runs) {
  const auto table = StateTable::build_literal(parameters);
  ASSERT_TRUE(table.has_value()) << parameters.base_unit << " " << parameters.initial_balance;
  expect_replays(parameters, seed, runs, "literal table",
                 [&](SpinGenerator& spins) { return table->run(spins); });
}

// So do the cents state table and the cents tables.
void expect_same_runs(const RunParameters& parameters, std::uint64_t seed, int runs) {
  expect_literal_table_replays(parameters, seed, runs);
  const auto fast = FastSimulator::prepare(parameters);
  ASSERT_TRUE(fast.has_value()) << parameters.base_unit << " " << parameters.initial_balance;
  const auto table = StateTable::build(*fast);
  ASSERT_TRUE(table.has_value()) << parameters.base_unit << " " << parameters.initial_balance;
  expect_replays(parameters, seed, runs, "cents state table",
                 [&](SpinGenerator& spins) { return table->run(spins); });
  expect_replays(parameters, seed, runs, "cents tables",
                 [&](SpinGenerator& spins) { return fast->run(spins); });
}

TEST(StateTable, ReplaysTheLiteralRunOnSharedStreams) {
  const std::vector<RunParameters> cases = {
      {1, 100, 20, 100},        {0.125, 10, 1, 5},      {2.675, 50.005, 7.5, 33.3},
      {0.15, 100, 20, 40},      {0.01, 1.115, 0.05, 1}, {-1, 100, 20, 100},
      {5, 100, 20, 100},        {0.1, 0.3, 0.3, 0.3},   {3, 1000, 250, 1000},
      {1e6, 1e8, 1e7, 1e8},     {0.07, 2.675, 0.33, 2}, {1, 100, -5, 100},
      {0.33, 100.01, 3.3, 9.9}, {1, -50, 20, -100},     {7.77, 777.77, 77.7, 777.7},
  };
  for (const RunParameters& parameters : cases) {
    expect_same_runs(parameters, 20261222, 20000);
  }
}

// Near the edge of the cents range the tables must still be exact, and just past it the
// estimate must stand aside.
TEST(StateTable, IsExactUpToTheEdgeOfTheCentsRangeWhichEndsThere) {
  for (const RunParameters& parameters :
       {RunParameters{0.125, 5e9 + 0.005, 20.5, 100.25}, RunParameters{3.333, -9e9, 50, 77.7},
        RunParameters{1000.005, 9.9e9, 5000, 1e4}}) {
    expect_same_runs(parameters, 11, 20000);
  }
  EXPECT_FALSE(FastSimulator::prepare({0.125, 1.2e10, 20, 100}).has_value());
  EXPECT_FALSE(FastSimulator::prepare({2e8, 100, 20, 100}).has_value());
}

TEST(StateTable, HandlesHugeBoundsLikeTheLiteralComparisons) {
  for (const RunParameters& parameters :
       {RunParameters{1, 100, 1e300, 100}, RunParameters{1, 100, 20, 1e300},
        RunParameters{1, 100, 20, -1e300}, RunParameters{1, 1e9, 1e308, 1e308}}) {
    expect_same_runs(parameters, 7, 2000);
  }
}

// Beyond exact cents, where neighbouring cents share a double and a rounding can move a
// rounded balance, the literal table still replays the literal runs.
TEST(StateTable, ReplaysTheLiteralRunAtAnyAmount) {
  for (const RunParameters& parameters : {
           RunParameters{1, 1e13, 20, 100},
           RunParameters{1, 1e15, 20, 100},
           RunParameters{0.01, 1e13, 0.5, 3},
           RunParameters{0.125, 1.2e10, 20, 100},
           RunParameters{2.675, 3e15 + 0.5, 100, 300},
           RunParameters{1, 2e16, 20, 100},
           RunParameters{1, 1e300, 20, 100},
           RunParameters{2e8, 100, 20, 100},
           RunParameters{1e12, 1e14, 5e12, 1e14},
           RunParameters{1, kNaN, 20, 100},
           RunParameters{kInf, 100, 20, 100},
           RunParameters{1, -1e15, 20, 100},
       }) {
    expect_literal_table_replays(parameters, 20261224, 20000);
  }
  // A table is refused, not cut short, when it needs more rows than allowed.
  const auto table = StateTable::build_literal({1, 1e15, 20, 100});
  ASSERT_TRUE(table.has_value());
  EXPECT_FALSE(StateTable::build_literal({1, 1e15, 20, 100}, table->size() - 1).has_value());
  EXPECT_TRUE(StateTable::build_literal({1, 1e15, 20, 100}, table->size()).has_value());
}

// The cents of (1, 100, 20, 100), with ignored zeros that keep balances or move them.
class CentsWithZeros {
 public:
  using Balance = std::int64_t;

  explicit CentsWithZeros(bool zeros_move)
      : fast_(*FastSimulator::prepare({1, 100, 20, 100})), zeros_move_(zeros_move) {}

  Balance opening() const { return fast_.opening_cents(); }
  bool goes_on(std::uint8_t position, Balance cents) const {
    return fast_.goes_on(position, cents);
  }
  bool reached_goal(Balance cents) const { return fast_.reached_goal(cents); }
  Balance after(std::uint8_t position, Colour colour, Balance cents) const {
    const bool ignored = fast_.step(position, colour).next == position;
    return cents + fast_.step(position, colour).change + (ignored && zeros_move_ ? 1 : 0);
  }
  static std::uint64_t bits(Balance cents) { return static_cast<std::uint64_t>(cents); }
  static double value(Balance cents) { return static_cast<double>(cents) / 100.0; }

 private:
  FastSimulator fast_;
  bool zeros_move_;
};

// The diagonals hold a state in place on an ignored zero; where the arithmetic would move
// its balance there, the builder refuses rather than keep the wrong one.
TEST(StateTableBuilder, RefusesWhereAnIgnoredZeroWouldMoveTheBalance) {
  const CentsWithZeros keeping(false);
  state_table::Builder<CentsWithZeros> kept(keeping, StateTable::kMaxRows);
  EXPECT_TRUE(kept.collect());
  const CentsWithZeros moving(true);
  state_table::Builder<CentsWithZeros> moved(moving, StateTable::kMaxRows);
  EXPECT_FALSE(moved.collect());
}

TEST(FastSimulator, StandsAsideWhereCentsWouldNotBeExact) {
  EXPECT_FALSE(FastSimulator::prepare({1, kNaN, 20, 100}).has_value());
  EXPECT_FALSE(FastSimulator::prepare({kInf, 100, 20, 100}).has_value());
  EXPECT_FALSE(FastSimulator::prepare({1, 1e15, 20, 100}).has_value());
  EXPECT_FALSE(FastSimulator::prepare({1e12, 100, 20, 100}).has_value());
  EXPECT_TRUE(FastSimulator::prepare({1, 100, 1e300, 1e300}).has_value());
}

// Each bound of the loop test becomes a whole number of cents, found once; the cent on
// either side of it must decide as the literal comparison of its double does. The cases
// hold bounds whose value times 100 rounds up past the whole cent they stand on: a goal
// line of 128.02 (12802.000000000002) and a floor of 0.07 (7.000000000000001).
TEST(FastSimulator, DecidesEachCentAtABoundAsTheLiteralComparison) {
  for (const RunParameters& parameters :
       {RunParameters{0.34, 127, 1.02, 50}, RunParameters{0.07, 0.07, 0.5, 0.07},
        RunParameters{0.07, 2.675, 0.33, 2}, RunParameters{0.33, 100.01, 3.3, 9.9}}) {
    const auto fast = FastSimulator::prepare(parameters);
    ASSERT_TRUE(fast.has_value());
    const double goal_line = parameters.goal_line();
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const double floor = parameters.continuation_floor(
            stake_for(Plan{line, column, Colour::none}, parameters.base_unit));
        for (const double bound : {goal_line, floor}) {
          const auto near = static_cast<std::int64_t>(std::nearbyint(bound * 100.0));
          for (std::int64_t cents = near - 2; cents <= near + 2; ++cents) {
            const double balance = static_cast<double>(cents) / 100.0;
            EXPECT_EQ(fast->goes_on(FastSimulator::at(line, column), cents),
                      balance < goal_line && balance >= floor)
                << "balance " << balance << " at (" << line << ", " << column << ") of "
                << parameters.base_unit << ", " << parameters.initial_balance << ", "
                << parameters.goal << ", " << parameters.max_loss;
            EXPECT_EQ(fast->reached_goal(cents), balance >= goal_line) << balance;
          }
        }
      }
    }
  }
}

// Rows are ordered by kind: ended runs that reached the goal, the other ended runs, the
// not-started row, then the going-on rows; the entries count what they land on.
TEST(StateTable, NumbersItsRowsByKindAndCountsEndingsInItsEntries) {
  const auto fast = FastSimulator::prepare({1, 100, 20, 100});
  ASSERT_TRUE(fast.has_value());
  const auto table = StateTable::build(*fast);
  ASSERT_TRUE(table.has_value());
  EXPECT_GT(table->goal_end(), 0u);
  EXPECT_LT(table->goal_end(), table->ended_end());
  for (StateTable::Index row = 0; row < table->size(); ++row) {
    EXPECT_EQ(table->reached_goal(row), table->ended(row) && table->balance(row) >= 120)
        << "row " << row;
    for (const StateTable::Entry entry : table->rows()[row].next) {
      const StateTable::Index next = StateTable::row_of(entry);
      ASSERT_EQ(StateTable::offset_of(entry) % sizeof(StateTable::Row), 0u);
      ASSERT_LT(next, table->size());
      EXPECT_EQ((entry & StateTable::kEndsRun) != 0, table->ended(next));
      EXPECT_EQ((entry & StateTable::kReachesGoal) != 0, table->reached_goal(next));
    }
  }
  // An ended row leads on as the not-started row does: stepping on plays the next run.
  for (StateTable::Index row = 0; row < table->ended_end(); ++row) {
    EXPECT_EQ(table->rows()[row].next, table->rows()[table->start()].next);
  }
  EXPECT_EQ(StateTable::row_of(table->rows()[table->start()].next[0]), table->start());
  EXPECT_FALSE(StateTable::build(*fast, table->size() - 1).has_value());
  EXPECT_TRUE(StateTable::build(*fast, table->size()).has_value());
}

// A digest of a table's whole layout: its row kinds, the row each entry leads to, and
// every balance.
std::uint64_t layout_digest(const StateTable& table) {
  std::uint64_t digest = 0xcbf29ce484222325ull;
  const auto mix = [&](std::uint64_t value) {
    digest ^= value;
    digest *= 0x100000001b3ull;
  };
  mix(table.size());
  mix(table.goal_end());
  mix(table.ended_end());
  for (StateTable::Index row = 0; row < table.size(); ++row) {
    for (const StateTable::Entry entry : table.rows()[row].next) {
      mix(StateTable::row_of(entry));
    }
    const double balance = table.balance(row);
    std::uint64_t bits;
    std::memcpy(&bits, &balance, sizeof bits);
    mix(bits);
  }
  return digest;
}

// The walkers and the seeded estimates depend on the exact order of the rows and on every
// entry, so a faster build must lay out the very same table, cents and literal alike,
// small or past the room the builders start with.
TEST(StateTable, LaysOutTheSameRowsForFixedParameters) {
  struct Layout {
    RunParameters parameters;
    bool literal;
    std::size_t rows;
    std::uint64_t digest;
  };
  const std::vector<Layout> layouts = {
      {{1, 100, 20, 100}, false, 425, 0x44bf5341bb06bdecull},
      {{2.675, 50.005, 7.5, 33.3}, false, 267, 0xfbee9b0f0c41372eull},
      {{2.675, 100, 20, 100}, false, 1291, 0x7d31d3f0ea33f121ull},
      {{0.15, 100, 20, 40}, false, 467, 0x9554c784a9ba8737ull},
      {{1, 100, 1e300, 100}, false, 455, 0x9b68c35499311eadull},
      {{1, 1e13, 20, 100}, true, 425, 0x72008094f9a947ecull},
      {{0.01, 1e13, 0.5, 3}, true, 467, 0xff62c811383e7b4cull},
      {{2.675, 3e15 + 0.5, 100, 300}, true, 1355, 0xe039dabf87e4e242ull},
  };
  for (const Layout& layout : layouts) {
    const RunParameters& p = layout.parameters;
    const auto table = layout.literal ? StateTable::build_literal(p)
                                      : StateTable::build(*FastSimulator::prepare(p));
    ASSERT_TRUE(table.has_value()) << p.base_unit << " " << p.initial_balance;
    EXPECT_EQ(table->size(), layout.rows) << p.base_unit << " " << p.initial_balance;
    EXPECT_EQ(layout_digest(*table), layout.digest) << p.base_unit << " " << p.initial_balance;
  }
}

// A fixed stream gives a fixed list of answers: any change in the hot path shows here.
TEST(Simulator, SignatureOnAFixedStream) {
  SpinGenerator spins(1);
  std::string answers;
  for (int run = 0; run < 64; ++run) {
    answers += simulate_literal({1, 100, 20, 100}, spins).reached_goal ? 'y' : 'n';
  }
  EXPECT_EQ(answers, "yyyyynynynyyyyyyyyynnynyyyynyyynyyyyyyyyynyyyyyynyynyyynnyyyynyy");
}

}  // namespace
}  // namespace quintara
