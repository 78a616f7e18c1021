// Runs the installer's text operations on arbitrary bytes: decoding, the three insertion
// plans and the two block removals in memory, and now and then the whole operation on
// a temporary file. Besides crashes, leaks and undefined behaviour it checks the
// decoder against a plain well-formedness test and a few invariants of the results.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "block_removal.hpp"
#include "errors.hpp"
#include "insertion.hpp"
#include "text_lines.hpp"
#include "utf8_codec.hpp"

namespace {

using namespace quintara::installer;

// RFC 3629 well-formedness, written independently of the decoder under test.
bool well_formed(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
      return i + k < bytes.size() && b(k) >= lo && b(k) <= hi;
    };
    const unsigned lead = b(0);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF && in(1, 0x80, 0xBF)) {
      length = 2;
    } else if (lead == 0xE0 && in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF)) {
      length = 3;
    } else if (((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) &&
               in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF)) {
      length = 3;
    } else if (lead == 0xED && in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF)) {
      length = 3;
    } else if (lead == 0xF0 && in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) {
      length = 4;
    } else if (lead >= 0xF1 && lead <= 0xF3 && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) &&
               in(3, 0x80, 0xBF)) {
      length = 4;
    } else if (lead == 0xF4 && in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) {
      length = 4;
    } else {
      return false;
    }
    i += length;
  }
  return true;
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void run_on_file(const std::string& bytes, InsertionKind kind, const std::string& code,
                 const std::string& anchor, const std::vector<std::string>& markers) {
  char pattern[] = "/tmp/installer_fuzz_XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) {
    return;
  }
  ::close(fd);
  { std::ofstream(pattern, std::ios::binary) << bytes; }
  try {
    insert_code(
        pattern, kind, [&] { return code; }, holding(anchor));
    delete_blocks_from_js_file(pattern, markers);
    delete_blocks_from_html_file(pattern, markers);
  } catch (const DecodeError&) {
  } catch (const MissingLineError&) {
  } catch (const FileError&) {
  }
  ::unlink(pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto kind =
      input.PickValueInArray({InsertionKind::after_line, InsertionKind::after_two_lines,
                              InsertionKind::after_three_lines});
  const bool on_file = input.ConsumeIntegralInRange(0, 15) == 0;
  const std::string anchor = input.ConsumeRandomLengthString(8);
  const std::string code = input.ConsumeRandomLengthString(16);
  std::vector<std::string> markers;
  for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
    markers.push_back(input.ConsumeRandomLengthString(6));
  }
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  TextLines lines;
  try {
    lines = TextLines(utf8_codec().decode(bytes));
    check(well_formed(bytes));
  } catch (const DecodeError& failure) {
    check(!well_formed(bytes));
    check(failure.start() < failure.end() && failure.end() <= failure.object().size());
    check(failure.object().size() <= kReadChunkSize + 3);
    return 0;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(lines.begin(i) < lines.end(i));
    check(i + 1 == lines.size() || lines[i].back() == '\n');
  }
  check(lines.text().find('\r') == std::string::npos);
  check(lines.empty() || lines.end(lines.size() - 1) == lines.text().size());

  try {
    const auto plan = plan_insertion(lines, kind, holding(anchor));
    if (plan) {
      // The code goes at a line boundary (or before the anchor line's line feed), and
      // whatever stands before it stands again after it.
      check(plan->resume <= plan->cut + 1);
      check(plan->cut <= lines.text().size() && plan->resume <= lines.text().size());
    } else {
      check(!anchor.empty() || lines.empty());
    }
  } catch (const MissingLineError&) {
    check(kind == InsertionKind::after_three_lines);
  }

  for (const BlockSyntax syntax : {BlockSyntax::html_div, BlockSyntax::js_brace}) {
    const std::vector<TextRange> kept = remove_blocks(lines, syntax, holding_any(markers));
    // Runs in file order, each of whole lines, neighbours joined.
    for (std::size_t k = 0; k < kept.size(); ++k) {
      check(kept[k].begin < kept[k].end && kept[k].end <= lines.text().size());
      check(k == 0 || kept[k].begin > kept[k - 1].end);
    }
    if (markers.empty()) {
      check(lines.empty()
                ? kept.empty()
                : kept.size() == 1 && kept[0].begin == 0 && kept[0].end == lines.text().size());
    }
  }

  if (on_file) {
    run_on_file(bytes, kind, code, anchor, markers);
  }
  return 0;
}
