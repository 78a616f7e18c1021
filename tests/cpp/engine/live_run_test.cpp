/*
 * Plays LiveRun against a scripted fake table and compares the calls it makes, in order and as
 * text, with the expected log. The script supplies the spins, open and closed bets, table
 * maximums, chip splits and clock readings, and the fake logs calls with their arguments, so
 * balances, stakes and timing are all checked through one log. The table of rows covers starting,
 * staking, settling and closing; the tests after it cover the end of the plan, dates, durations,
 * the sender address, a refused split and faults. Scripted answers are used up in call order, so
 * one extra or missing question shifts the later answers of its kind.
 */
#include "live/live_run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fake_host.hpp"
#include "live/chip_split.hpp"
#include "live/sender_address.hpp"
#include "process_environment.hpp"

namespace quintara {
namespace {

using testing::FakeTable;
using testing::InjectedFault;
using testing::TableScript;
using Log = std::vector<std::string>;

constexpr const char* kSender = "sender@test";

void play(FakeTable& table, const RunParameters& parameters, bool live_stats) {
  // The same object fills both table roles, which puts the calls of both in one log and lets the
  // order between them be tested. The sender comes from a callable, so these runs do not depend on
  // the process environment.
  LiveRun run(table, table, parameters, live_stats, [] { return std::string(kSender); });
  run.play();
}

// Sets the spins and leaves the rest of the script at its defaults, under which bets are open and
// the light wait is over at once.
TableScript with_results(std::deque<int> results) {
  TableScript script;
  script.results = std::move(results);
  return script;
}

// One scripted run and the calls it must make: the whole log, or only the calls
// starting with one of `only`.
struct Scenario {
  // Also serves as the test's name in the suite, so it must be unique and contain only characters
  // that GoogleTest accepts in names.
  const char* name;
  // In order: base unit, opening balance, goal as a gain, and largest loss. {1, 100, 2, 50}
  // therefore closes at 102 or more, and refuses a stake that could take the balance below 50.
  RunParameters parameters;
  bool live_stats;
  TableScript script;
  std::vector<std::string> only;
  Log expected;
};

// Failures name the scenario instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class LiveRunScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LiveRunScenario, MakesExactlyTheseCalls) {
  const Scenario& c = GetParam();
  FakeTable table(c.script);
  play(table, c.parameters, c.live_stats);
  // An empty filter selects the full log, so such a row also fails on a call nobody expected. A
  // filtered row stays silent about calls outside its prefixes.
  EXPECT_EQ(c.only.empty() ? table.log() : table.calls_to(c.only), c.expected);
}

// In the first row the zeros are skipped and 14, a red, gives position (1, 0). 5 wins the stake of
// 1 for 101, then 7 wins the stake of 2 for 103, past the goal line of 102. A pass with bets open
// saves a point before its stake is taken, and the close saves one more, hence three points for
// two spins.
const Scenario kScenarios[] = {
    {"ScanSkipsZerosThenTwoRedWinsReachTheGoal",
     {1, 100, 2, 50},
     true,
     with_results({0, 0, 14, 5, 7}),
     {},
     {"now", "can_I_bet", "result_check(1)", "result_check(2)", "result_check(3)", "is_light",
      "create_live_graph", "update_graph([0], [100], 0)", "keep_alive",
      // First pass: the point is recorded but the graph is not updated.
      "max_bet", "can_I_bet", "find_best_combination(1)", "click_at_base_unit(#0, 100)",
      "click_on_red", "bet_time_closed", "can_I_bet", "result_check(1)", "is_la_partage_table",
      "sleep(1)", "max_bet", "can_I_bet", "find_best_combination(2)",
      // The graph shows the money the chips make, so it follows the split.
      "update_graph([0, 1], [100, 101], 2)", "keep_alive", "click_at_base_unit(#0, 101)",
      "click_on_red", "bet_time_closed", "can_I_bet", "result_check(1)", "is_la_partage_table",
      "sleep(1)",
      // Close.
      "update_graph([0, 1, 2], [100, 101, 103], 0)", "keep_alive", "now", "format_time(2)", "today",
      "save_balance([0, 1, 2])", "save_balance([100, 101, 103])",
      "save_data(05/03/2027, 103, Won, T2)", "send_email(Won, 103, T2, sender@test)", "run"}},

    {"ClosedBetsAtTheStartAreWaitedOutThenAGoalOfZeroTies",
     {1, 100, 0, 50},
     false,
     [] {
       TableScript s = with_results({3});
       // Both refusals fall in the opening wait, at one second of sleep apiece, which is where T2
       // comes from. Once the list is used up, bets count as open.
       s.can_bet = {false, false};
       return s;
     }(),
     {},
     {"now", "can_I_bet", "sleep(1)", "can_I_bet", "sleep(1)", "can_I_bet", "result_check(1)",
      "is_light",
      // Equal balances ask the table's maximum once more.
      "max_bet", "now", "format_time(2)", "today", "save_balance([0])", "save_balance([100])",
      "save_data(05/03/2027, 100, Tied, T2)", "send_email(Tied, 100, T2, sender@test)"}},

    {"GoalZeroWithTheGraphClosesAtOnce",
     {1, 100, 0, 50},
     true,
     with_results({17}),
     {},
     {"now", "can_I_bet", "result_check(1)", "is_light", "create_live_graph",
      "update_graph([0], [100], 0)", "keep_alive", "update_graph([0], [100], 0)", "keep_alive",
      "max_bet", "now", "format_time(0)", "today", "save_balance([0])", "save_balance([100])",
      "save_data(05/03/2027, 100, Tied, T0)", "send_email(Tied, 100, T0, sender@test)", "run"}},

    {"TableLimitStopsBeforeAnyChip",
     {1, 100, 10, 50},
     false,
     [] {
       TableScript s = with_results({14});
       // The first stake of 1 is over 0.99, so no chip is placed. The balance is still 100 at the
       // close, and the second max_bet is what tells Table Limit from Tied.
       s.max_bet_after = 0.99;
       return s;
     }(),
     {},
     {"now", "can_I_bet", "result_check(1)", "is_light", "max_bet", "max_bet", "now",
      "format_time(0)", "today", "save_balance([0])", "save_balance([100])",
      "save_data(05/03/2027, 100, Table Limit, T0)",
      "send_email(Table Limit, 100, T0, sender@test)"}},

    {"TableLimitIsAskedAfreshAndAStakeEqualToItIsPlaced",
     {1, 100, 10, 50},
     false,
     [] {
       TableScript s = with_results({14, 5});
       // The stake of 1 equals the first maximum and is placed; the next stake of 2 exceeds 1.99
       // and stops the run. At 101 the balance differs from the opening one, so the close has no
       // need to ask for the maximum a third time.
       s.max_bets = {1, 1.99};
       return s;
     }(),
     {"max_bet", "find_best", "save_data"},
     {"max_bet", "find_best_combination(1)", "max_bet", "save_data(05/03/2027, 101, Won, T1)"}},

    {"LightWaitMutesOnceAndSpeaksTwiceSevenSecondsApart",
     {1, 100, 0, 50},
     false,
     [] {
       TableScript s = with_results({14});
       // Three lit answers, then the default ends the wait. The mute and both messages belong to
       // the first lit answer; the two that follow only repeat the question.
       s.light = {true, true, true};
       return s;
     }(),
     {"is_light", "mute", "speak_message", "sleep"},
     {"is_light", "mute", "speak_message", "sleep(7)", "speak_message", "is_light", "is_light",
      "is_light"}},

    {"BlackStartClicksEachChipInTheCombinationsOrder",
     {2.5, 100, 2.5, 50},
     false,
     [] {
       TableScript s = with_results({17, 17});
       // The split is two chips of 1.0 and one of 0.5, together the stake of 2.5. A stack is
       // selected once and then clicked once per chip, so the first gives two clicks on black and
       // the second gives one.
       s.chips = [](double) { return std::vector<ChipStack>{{0, 1.0, 2}, {1, 0.5, 1}}; };
       s.la_partage = true;  // a non-zero result refunds nothing
       return s;
     }(),
     {"result_check", "find_best", "click", "save_balance", "save_data"},
     {"result_check(1)", "find_best_combination(2.5)", "click_at_base_unit(#0, 100)",
      "click_on_black", "click_on_black", "click_at_base_unit(#1, 100)", "click_on_black",
      "result_check(1)", "save_balance([0, 1])", "save_balance([100, 102.5])",
      "save_data(05/03/2027, 102.5, Won, T1)"}},

    {"ALevelPositionStakesNothing",
     {1, 100, 3, 50},
     false,
     with_results({14, 17, 22, 22, 22}),
     {"find_best", "click", "save_balance"},
     {"find_best_combination(1)", "click_at_base_unit(#0, 100)", "click_on_red",
      // (1, 1): nothing covered; 22 then counts as a black win of a zero stake.
      "find_best_combination(0)", "find_best_combination(1)", "click_at_base_unit(#0, 99)",
      "click_on_black", "find_best_combination(3)", "click_at_base_unit(#0, 100)", "click_on_black",
      "save_balance([0, 1, 2, 3, 4])", "save_balance([100, 99, 99, 100, 103])"}},

    {"APassWithoutABetStillEndsTheFirstPass",
     {1, 100, 1, 50},
     true,
     [] {
       TableScript s = with_results({14, 5});
       // The first answer lets the starting scan go ahead and the second shuts the first pass out
       // of betting, so that pass takes no stake and saves no point.
       s.can_bet = {true, false};
       // With the spin still running no result is read, and the pass just sleeps. The next pass
       // updates the graph even though it is the first to stake, because the skipped pass already
       // counted as the first one.
       s.closed = {false};
       return s;
     }(),
     {},
     {"now",
      "can_I_bet",
      "result_check(1)",
      "is_light",
      "create_live_graph",
      "update_graph([0], [100], 0)",
      "keep_alive",
      "max_bet",
      "can_I_bet",
      "bet_time_closed",
      "sleep(1)",
      "max_bet",
      "can_I_bet",
      "find_best_combination(1)",
      "update_graph([0], [100], 1)",
      "keep_alive",
      "click_at_base_unit(#0, 100)",
      "click_on_red",
      "bet_time_closed",
      "can_I_bet",
      "result_check(1)",
      "is_la_partage_table",
      "sleep(1)",
      "update_graph([0, 1], [100, 101], 0)",
      "keep_alive",
      "now",
      "format_time(2)",
      "today",
      "save_balance([0, 1])",
      "save_balance([100, 101])",
      "save_data(05/03/2027, 101, Won, T2)",
      "send_email(Won, 101, T2, sender@test)",
      "run"}},

    {"AClosedSpinWithoutOpenBetsIsStakedAgainAndBothStakesAreCredited",
     {1, 100, 1, 50},
     false,
     [] {
       TableScript s = with_results({14, 5, 9});
       // The third answer is the one asked after the spin closed, so 5 stays unread in pass 1. The
       // balance goes from 100 to 99 to 98 as two stakes of 1 are taken, and the win returns 2 x
       // 2, giving 102. The two points at spin 0 are the two stakings.
       s.can_bet = {true, true, false};
       return s;
     }(),
     {"can_I_bet", "bet_time_closed", "result_check", "find_best", "save_balance"},
     {"can_I_bet", "result_check(1)",
      // Pass 1: closed, but bets not yet open again: nothing read, stake unchanged.
      "can_I_bet", "find_best_combination(1)", "bet_time_closed", "can_I_bet",
      // Pass 2 stakes again on the same spin; its red result pays for both stakes.
      "can_I_bet", "find_best_combination(1)", "bet_time_closed", "can_I_bet", "result_check(1)",
      "save_balance([0, 0, 1])", "save_balance([100, 99, 102])"}},

    {"AWinOnASpinWithoutAStakeMovesThePlanAndCreditsNothing",
     {1, 100, 1, 50},
     false,
     [] {
       TableScript s = with_results({14, 5});
       // Bets are shut when the stake is due but open again after the spin, so 5 is read with
       // nothing standing on it. No point was saved at spin 0 for the same reason, and the record
       // starts at spin 1.
       s.can_bet = {true, false, true};
       s.max_bet_after = 1.5;  // the stake of 2 at (2, 0) is over the table's maximum
       return s;
     }(),
     {"find_best", "result_check", "save_balance", "save_data"},
     {"result_check(1)", "result_check(1)", "save_balance([1])", "save_balance([100])",
      "save_data(05/03/2027, 100, Table Limit, T1)"}},

    {"ALaPartageZeroOnASpinWithoutAStakeRefundsNothing",
     {1, 100, 0.5, 50},
     false,
     [] {
       TableScript s = with_results({14, 0, 5, 7});
       // The middle refusal falls on the first pass, so the zero is read without a stake. A refund
       // worked out from the planned stake of 1 would wrongly show 100.5 here.
       s.can_bet = {true, false, true};
       s.la_partage = true;
       return s;
     }(),
     {"find_best", "save_balance", "save_data"},
     // The zero leaves (1, 1) with nothing back; 5 then covers red, and 7 wins 2 x 1.
     {"find_best_combination(0)", "find_best_combination(1)", "save_balance([1, 2, 3])",
      "save_balance([100, 100, 101])", "save_data(05/03/2027, 101, Won, T3)"}},

    {"LaPartageZeroRefundsHalfTheStakeThatStood",
     {2, 100, 100, 7},
     false,
     [] {
       TableScript s = with_results({14, 5, 7, 17, 0, 9});
       s.la_partage = true;
       // One maximum per pass. With the loss limit at 93, the stake of 4 at 97 is just allowed,
       // since 97 - 4 = 93. The sixth maximum of 5 then stops the run at 101, before it needs a
       // result beyond the script.
       s.max_bets = {1000, 1000, 1000, 1000, 1000, 5};
       return s;
     }(),
     {"find_best", "save_balance", "save_data"},
     // At (3, 1) the stake is 6; the zero moves to (3, 2), stake 4, and gives 3 back.
     {"find_best_combination(2)", "find_best_combination(4)", "find_best_combination(6)",
      "find_best_combination(6)", "find_best_combination(4)", "save_balance([0, 1, 2, 3, 4, 5])",
      "save_balance([100, 102, 106, 100, 97, 101])", "save_data(05/03/2027, 101, Won, T5)"}},

    {"AZeroAtAnOrdinaryTableRefundsNothing",
     {2, 100, 100, 7},
     false,
     with_results({14, 5, 7, 17, 0}),
     {"find_best", "save_balance", "save_data"},
     // 94 is below the floor (100 - 7) + 4, so the run closes.
     {"find_best_combination(2)", "find_best_combination(4)", "find_best_combination(6)",
      "find_best_combination(6)", "save_balance([0, 1, 2, 3, 4])",
      "save_balance([100, 102, 106, 100, 94])", "save_data(05/03/2027, 94, Lost, T4)"}},

    {"TheRefundLandsTheBookOnWholeCents",
     {0.2, 0.9, 0.1, 10},
     false,
     [] {
       // These amounts have no exact binary form, so small errors could build up over the passes
       // unless the book is kept to cents. The second zero leaves the level position as it was, 5
       // moves it to (2, 1), and 3 wins 0.2 to land on the goal line of 1.
       TableScript s = with_results({14, 0, 0, 5, 3});
       s.la_partage = true;
       return s;
     }(),
     {"find_best", "is_la_partage_table", "save_balance"},
     // 0.7 + 0.1 books 0.8; the zero at the level position (1, 1) refunds half of 0.
     {"find_best_combination(0.2)", "is_la_partage_table", "find_best_combination(0)",
      "is_la_partage_table", "find_best_combination(0)", "is_la_partage_table",
      "find_best_combination(0.2)", "is_la_partage_table", "save_balance([0, 1, 2, 3, 4])",
      "save_balance([0.9, 0.8, 0.8, 0.8, 1])"}},

    {"ASplitThatPlacesNothingIsAPassWithNoStake",
     {1, 100, 1, 50},
     true,
     [] {
       TableScript s = with_results({14, 5});
       // An empty split is accepted and not treated as a refusal: nothing is clicked or taken from
       // the balance, and the pass goes on to read its result.
       s.chips = [](double) { return std::vector<ChipStack>{}; };
       s.max_bet_after = 1.5;  // the stake of 2 at (2, 0) is over the table's maximum
       return s;
     }(),
     {"find_best", "update_graph", "click", "save_balance", "save_data"},
     // The red win moves the plan but credits nothing: nothing stood on the spin.
     {"update_graph([0], [100], 0)", "find_best_combination(1)",
      "update_graph([0, 1], [100, 100], 0)", "save_balance([0, 1])", "save_balance([100, 100])",
      "save_data(05/03/2027, 100, Table Limit, T1)"}},

    {"AHalfSplitBooksTheHalfThatWasPlaced",
     {1, 100, 3, 50},
     true,
     [] {
       TableScript s = with_results({14, 5, 7});
       // One chip worth half the stake. The first win adds 0.5 and the second adds 1, giving 100.5
       // and then 101.5.
       s.chips = [](double stake) { return std::vector<ChipStack>{{0, stake / 2, 1}}; };
       // The next planned stake is 3, over 2.5, so the run stops at 101.5, short of its goal line
       // of 103. It is still Won, as the outcome compares the balance with the opening one and not
       // with the goal.
       s.max_bet_after = 2.5;
       return s;
     }(),
     {"find_best", "update_graph", "click_at", "save_balance", "save_data"},
     // The graph shows the money placed, 1 of the stake of 2; the goal and the table's
     // maximum still test the plan's stakes, 2 and then 3.
     {"update_graph([0], [100], 0)", "find_best_combination(1)", "click_at_base_unit(#0, 100)",
      "find_best_combination(2)", "update_graph([0, 1], [100, 100.5], 1)",
      "click_at_base_unit(#0, 100.5)", "update_graph([0, 1, 2], [100, 100.5, 101.5], 0)",
      "save_balance([0, 1, 2])", "save_balance([100, 100.5, 101.5])",
      "save_data(05/03/2027, 101.5, Won, T2)"}},

    {"WholeChipsShortOfTheStakeAreWhatAZeroRefundsHalfOf",
     {2.25, 100, 10, 50},
     false,
     [] {
       TableScript s = with_results({14, 0, 17});
       s.chips = [](double stake) {
         // The cast drops the fraction, so 2.25 becomes two chips and the zero stake of a level
         // position becomes an empty split.
         const auto whole = static_cast<std::int64_t>(stake);
         return whole > 0 ? std::vector<ChipStack>{{0, 1.0, whole}} : std::vector<ChipStack>{};
       };
       s.la_partage = true;
       s.max_bets = {1000, 1000};
       // The first two passes use up the listed maximums, and this one meets the third. The black
       // 17 moves (1, 1) to (1, 2), where the planned 2.25 is refused although its chips would
       // total just 2.
       s.max_bet_after = 2;  // the stake of 2.25 at (1, 2)
       return s;
     }(),
     {"find_best", "save_balance", "save_data"},
     // 2.25 is placed as two chips of 1: the zero gives 1 back, half of the 2 that stood.
     {"find_best_combination(2.25)", "find_best_combination(0)", "save_balance([0, 1, 2])",
      "save_balance([100, 99, 99])", "save_data(05/03/2027, 99, Lost, T2)"}},

    {"ALevelCloseWithTheNextStakeExactlyAtTheMaximumTies",
     {1, 100, 0, 50},
     false,
     [] {
       TableScript s = with_results({14});
       // The goal of zero closes the run with 1 as the next stake. The close must compare in the
       // same way as the staking check: treating equality as over the limit would report Table
       // Limit.
       s.max_bet_after = 1;  // taken, not exceeded
       return s;
     }(),
     {"max_bet", "save_data"},
     {"max_bet", "save_data(05/03/2027, 100, Tied, T0)"}},

    {"ACentAboveTheOpeningBalanceIsWon",
     {0.01, 100, 0.01, 50},
     false,
     with_results({14, 5}),
     {"max_bet", "save_data"},
     {"max_bet", "save_data(05/03/2027, 100.01, Won, T1)"}},

    {"ACentBelowTheOpeningBalanceIsLost",
     {0.01, 100, 1, 50},
     false,
     [] {
       TableScript s = with_results({14, 5, 17});
       // 5 wins 0.01 and 17 then loses 0.02, leaving 99.99. The third maximum is below the next
       // stake of 0.01, so the run closes there, one cent down.
       s.max_bets = {1000, 1000, 0.001};
       return s;
     }(),
     {"max_bet", "save_data"},
     {"max_bet", "max_bet", "max_bet", "save_data(05/03/2027, 99.99, Lost, T2)"}},

    {"AnOpeningBalanceIsBookedInWholeCentsButGraphedAsPassed",
     {1, 100.004, 0.5, 50},
     true,
     with_results({14, 5}),
     {"update_graph", "click_at_base_unit", "save_balance"},
     {"update_graph([0], [100.004], 0)", "click_at_base_unit(#0, 100)",
      "update_graph([0, 1], [100, 101], 0)", "save_balance([0, 1])", "save_balance([100, 101])"}},
};

// The generator replaces GoogleTest's numbered suffixes with the row names, so one scenario can be
// picked out by a test filter.
INSTANTIATE_TEST_SUITE_P(LiveRun, LiveRunScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) {
                           return std::string(row.param.name);
                         });

// Goal and loss limit are set out of reach, so running off the plan is what closes the run.
TEST(LiveRun, TheEndOfThePlanClosesWithoutANewStakeOrAPause) {
  // Red start, nine red wins to (10, 0), four black results to (10, 4), then red.
  FakeTable table(with_results({14, 5, 7, 9, 12, 14, 16, 18, 19, 21, 17, 17, 17, 17, 5}));
  play(table, {1, 100, 1000, 1000}, false);

  const Log& log = table.log();
  // Stops here if the log is too short, since stepping eight entries back from its end would
  // otherwise leave the vector.
  ASSERT_GE(log.size(), 8u);
  const Log tail(log.end() - 8, log.end());
  // The last result is followed directly by the close. The other 13 spins each slept one second,
  // hence T13 for 14 spins.
  EXPECT_EQ(tail, (Log{"result_check(1)", "now", "format_time(13)", "today",
                       "save_balance([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14])",
                       "save_balance([100, 101, 103, 106, 110, 114, 117, 119, 120, 121, 121, "
                       "121, 121, 120, 122])",
                       "save_data(05/03/2027, 122, Won, T13)",
                       "send_email(Won, 122, T13, sender@test)"}));
}

TEST(LiveRun, TheDurationHandedToFormatTimeDropsTheFraction) {
  TableScript script = with_results({14});
  // One reading at the start and one at the close, 125.9 seconds apart. Rounding would give 126,
  // so the expected 125 shows truncation.
  script.times = {1000.0, 1125.9};
  FakeTable table(script);
  play(table, {1, 100, 0, 50}, false);
  EXPECT_EQ(table.calls_to({"format_time", "save_data", "send_email"}),
            (Log{"format_time(125)", "save_data(05/03/2027, 100, Tied, T125)",
                 "send_email(Tied, 100, T125, sender@test)"}));
}

TEST(LiveRun, TheRecordIsDatedWithTheCloseDay) {
  TableScript script = with_results({14});
  // Year, month, day. Day and month are both 12 or less and differ, so swapping them would still
  // give a plausible date but fail the comparison.
  script.date = {2031, 11, 9};
  FakeTable table(script);
  play(table, {1, 100, 0, 50}, false);
  EXPECT_EQ(table.calls_to({"save_data"}), (Log{"save_data(09/11/2031, 100, Tied, T0)"}));
}

TEST(LiveRun, DatesAreDayMonthYearWithTwoDigitDayAndMonth) {
  const std::pair<CalendarDate, const char*> cases[] = {
      {{2027, 3, 5}, "05/03/2027"}, {{2030, 12, 31}, "31/12/2030"}, {{2024, 10, 1}, "01/10/2024"}};
  for (const auto& [date, text] : cases) {
    EXPECT_EQ(format_date(date), text);
  }
}

TEST(LiveRun, TheSenderAddressIsReadFromTheEnvironmentWithADefault) {
  const char* saved = std::getenv(kSenderAddressVariable);
  // Copied before the variable is changed, because the pointer from getenv may no longer be valid
  // after that.
  const std::string kept = saved != nullptr ? saved : "";

  testing::clear_environment(kSenderAddressVariable);
  EXPECT_EQ(sender_address(), "support@quintara.example");
  testing::set_environment(kSenderAddressVariable, "");
  EXPECT_EQ(sender_address(), "support@quintara.example");
  testing::set_environment(kSenderAddressVariable, "desk@casino.example");
  EXPECT_EQ(sender_address(), "desk@casino.example");

  // Puts the process back as it was for later tests, keeping unset apart from set. The checks
  // above are EXPECT, not ASSERT, so a failed one still reaches this point.
  if (saved != nullptr) {
    testing::set_environment(kSenderAddressVariable, kept.c_str());
  } else {
    testing::clear_environment(kSenderAddressVariable);
  }
}

TEST(LiveRun, ARefusedChipSplitEndsTheRunBeforeAnyChipIsSelected) {
  TableScript script = with_results({14, 5});
  // A single chip worth twice the stake, so the split would put down more money than the plan
  // allows.
  script.chips = [](double stake) { return std::vector<ChipStack>{{0, 2 * stake, 1}}; };
  FakeTable table(script);
  EXPECT_THROW(play(table, {1, 100, 1, 50}, false), RefusedChipSplit);
  // The log ends with the request for the split: no chip is selected and no close follows, so the
  // exception leaves without saving data or sending mail.
  EXPECT_EQ(table.host_log(), (Log{"can_I_bet", "result_check(1)", "is_light", "max_bet",
                                   "can_I_bet", "find_best_combination(1)"}));
}

// A run that reaches every kind of call: a closed start, zeros in the scan, the light
// wait, the graph, a La Partage zero, a level pass and the close.
TableScript full_conversation() {
  // With a goal of 3, the leading 0 is skipped and 14 starts at (1, 0). The next 0 costs 1 and
  // refunds 0.5, 5 moves the level position without a stake, 7 wins 1 for 100.5, and 9 wins 3 for
  // 103.5.
  TableScript script = with_results({0, 14, 0, 5, 7, 9});
  script.can_bet = {false};
  script.light = {true, true};
  script.la_partage = true;
  return script;
}

TEST(LiveRun, AFaultAtAnyCallPropagatesAndNothingFollowsIt) {
  // The run without a fault supplies the reference log. Its 12 seconds are one for the closed
  // start, seven for the light wait and one for each of the four spins.
  FakeTable clean(full_conversation());
  play(clean, {1, 100, 3, 50}, true);
  const Log& whole = clean.log();
  // These two checks confirm that the script gets through to the final call, since the loop below
  // can only inject faults at calls found in this log.
  ASSERT_EQ(whole.back(), "run");
  ASSERT_EQ(clean.calls_to({"save_data"}), (Log{"save_data(05/03/2027, 103.5, Won, T12)"}));

  for (std::size_t k = 1; k <= whole.size(); ++k) {
    TableScript script = full_conversation();
    // Calls are counted from 1, so k runs up to and including the size of the log.
    script.fail_at = k;
    FakeTable table(script);
    try {
      play(table, {1, 100, 3, 50}, true);
      // Reached only if the run swallowed the fault and finished. An exception of another type is
      // not caught here and fails the test by itself.
      ADD_FAILURE() << "no failure from call " << k << " (" << whole[k - 1] << ")";
    } catch (const InjectedFault& fault) {
      EXPECT_EQ(fault.call, k);
    }
    // The failing call is logged before it throws, so the log must be exactly the first k
    // reference calls. Any clean-up call to the table after the fault would make it longer.
    EXPECT_EQ(table.log(), Log(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(k)))
        << "after a fault at call " << k << " (" << whole[k - 1] << ")";
  }
}

}  // namespace
}  // namespace quintara
