/*
 * Runs the shared builder on integer cents, so the full table and the counting rows come from the
 * same collected states. Both builds return nothing when the rows exceed the limit or an ignored
 * zero would change a balance.
 */
#include "simulation/tables/state_table.hpp"

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table_builder.hpp"

namespace quintara {

namespace {

// The cents tables' money: whole cents, and each result's change in cents.
class CentsArithmetic {
 public:
  using Balance = std::int64_t;

  explicit CentsArithmetic(const FastSimulator& rules) noexcept : rules_(rules) {}

  Balance opening() const noexcept { return rules_.opening_cents(); }
  bool goes_on(std::uint8_t position, Balance cents) const noexcept {
    return rules_.goes_on(position, cents);
  }
  bool reached_goal(Balance cents) const noexcept { return rules_.reached_goal(cents); }
  Balance after(std::uint8_t position, Colour colour, Balance cents) const noexcept {
    return cents + rules_.step(position, colour).change;
  }
  // Negative cents wrap modulo 2^64, one to one, so equal bits still mean equal balances.
  static std::uint64_t bits(Balance cents) noexcept { return static_cast<std::uint64_t>(cents); }
  static double value(Balance cents) noexcept { return static_cast<double>(cents) / 100.0; }

 private:
  const FastSimulator& rules_;
};

}  // namespace

std::optional<StateTable> StateTable::build(const FastSimulator& rules, std::size_t max_rows) {
  // The builder keeps a reference to this temporary, which lives until the full expression ends,
  // after the table is made.
  return state_table::build<StateTable>(CentsArithmetic(rules), max_rows);
}

std::optional<CountingTable> CountingTable::build(const FastSimulator& rules,
                                                  std::size_t max_rows) {
  return state_table::build<CountingTable>(CentsArithmetic(rules), max_rows);
}

}  // namespace quintara
