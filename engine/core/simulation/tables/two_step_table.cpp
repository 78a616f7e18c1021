/*
 * Fills caller-owned storage with the two-result rows, then hands the base class a pointer into
 * it.
 */
#include "simulation/tables/two_step_table.hpp"

namespace quintara {

TwoStepTable::TwoStepTable(const CountingTable& table, Storage& storage)
    : WideRows(build(table, storage), table.size()) {}

const TwoStepTable::Row* TwoStepTable::build(const CountingTable& table, Storage& storage) {
  storage.rows.resize(table.size());
  storage.seconds.resize(table.size());
  // Must run first, since the next call copies its entries out of the seconds written here.
  take_last_steps(table, storage.seconds.data());
  take_first_step(table, storage.seconds.data(), storage.rows.data());
  return storage.rows.data();
}

}  // namespace quintara
