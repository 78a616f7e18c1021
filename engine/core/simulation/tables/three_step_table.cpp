/*
 * Builds three-result rows from the last result backwards, in storage the caller must keep alive.
 */
#include "simulation/tables/three_step_table.hpp"

namespace quintara {

ThreeStepTable::ThreeStepTable(const CountingTable& table, Storage& storage)
    : WideRows(build(table, storage), table.size()) {}

const ThreeStepTable::Row* ThreeStepTable::build(const CountingTable& table, Storage& storage) {
  storage.rows.resize(table.size());
  storage.twos.resize(table.size());
  storage.lasts.resize(table.size());
  // Each pass reads what the one before wrote: 3 entries a row, then 9, then 27.
  take_last_steps(table, storage.lasts.data());
  take_first_step(table, storage.lasts.data(), storage.twos.data());
  take_first_step(table, storage.twos.data(), storage.rows.data());
  return storage.rows.data();
}

}  // namespace quintara
