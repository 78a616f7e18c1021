// Counts the successful runs among exactly the first N started, several runs at a time.
//
// One run walks its counting rows one load per spin, or per two or three spins over their
// rows of several results, each load waiting for the one before; the processor can keep
// several loads in flight, so eight runs advance side by side and their loads overlap. A
// run that ends is followed at once by the next in its lane, because its ending leads to
// the not-started row.
//
// Which runs count is settled when they start: runs that end early are the short ones,
// and short runs reach the goal more or less often than long ones, so counting the first
// N runs to finish would lean towards them. Every run started is one of the first N and
// is played to its end; once N have started, a lane whose run ends stops.
#pragma once

#include <cstdint>
#include <functional>

#include "simulation/tables/counting_table.hpp"
#include "simulation/wheel/split_spin_generator.hpp"

namespace quintara {

// Told now and then, during a long count, how many runs have started; it may throw to
// stop the count. Reporting draws nothing, so a count gives the same answer with or
// without it.
using RunProgress = std::function<void(int started)>;

// Runs started between two reports of a count's progress.
inline constexpr int kProgressInterval = 1 << 16;

// How many results a lane takes per load: as many as pay on the table's size (three on
// small tables, two on larger ones, one beyond), or three, two or one whatever its size,
// to measure where each pays. All count the same runs from the same results.
enum class Stride : std::uint8_t { widest, three, two, one };

// How many of the first `runs` runs on `table` reach the goal, drawing from `wheel`; none
// is drawn where the table settles the count, no run being able to reach the goal or
// every run reaching it.
int count_interleaved(const CountingTable& table, SplitSpinGenerator& wheel, int runs,
                      const RunProgress& progress = {}, Stride stride = Stride::widest);

}  // namespace quintara
