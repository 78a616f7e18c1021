#include "utf8_codec.hpp"

#include <algorithm>
#include <string>

#include "errors.hpp"

namespace quintara::installer {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What CPython's decoder makes of the sequence starting at data[at]: 0 when it is
// valid (its length in `length`) or a valid but incomplete prefix (`incomplete`), 1 for
// an invalid start byte, 2 to 4 for an invalid continuation byte at offset 1 to 3.
struct Sequence {
  int fault = 0;
  std::size_t length = 1;
  bool incomplete = false;
};

Sequence classify(std::string_view data, std::size_t at) {
  const auto byte = [&](std::size_t offset) {
    return static_cast<unsigned char>(data[at + offset]);
  };
  const std::size_t available = data.size() - at;
  const unsigned char lead = byte(0);
  Sequence sequence;
  if (lead < 0x80) {
    return sequence;
  }
  if (lead < 0xC2 || lead >= 0xF5) {
    sequence.fault = 1;
    return sequence;
  }
  if (lead < 0xE0) {
    if (available < 2) {
      sequence.incomplete = true;
    } else if (!is_continuation(byte(1))) {
      sequence.fault = 2;
    } else {
      sequence.length = 2;
    }
    return sequence;
  }
  if (lead < 0xF0) {
    // The second byte narrows E0 (no overlong forms) and ED (no surrogates).
    const auto second_ok = [&](unsigned char second) {
      return is_continuation(second) && !(second < 0xA0 ? lead == 0xE0 : lead == 0xED);
    };
    if (available < 3) {
      if (available >= 2 && !second_ok(byte(1))) {
        sequence.fault = 2;
      } else {
        sequence.incomplete = true;
      }
      return sequence;
    }
    if (!second_ok(byte(1))) {
      sequence.fault = 2;
    } else if (!is_continuation(byte(2))) {
      sequence.fault = 3;
    } else {
      sequence.length = 3;
    }
    return sequence;
  }
  // F0 has no overlong forms and F4 nothing above U+10FFFF.
  const auto second_ok = [&](unsigned char second) {
    return is_continuation(second) && !(second < 0x90 ? lead == 0xF0 : lead == 0xF4);
  };
  if (available < 4) {
    if (available >= 2 && !second_ok(byte(1))) {
      sequence.fault = 2;
    } else if (available >= 3 && !is_continuation(byte(2))) {
      sequence.fault = 3;
    } else {
      sequence.incomplete = true;
    }
    return sequence;
  }
  if (!second_ok(byte(1))) {
    sequence.fault = 2;
  } else if (!is_continuation(byte(2))) {
    sequence.fault = 3;
  } else if (!is_continuation(byte(3))) {
    sequence.fault = 4;
  } else {
    sequence.length = 4;
  }
  return sequence;
}

}  // namespace

Utf8Check check_utf8(std::string_view data, bool final) {
  Utf8Check check;
  std::size_t at = 0;
  while (at < data.size()) {
    const Sequence sequence = classify(data, at);
    if (sequence.incomplete) {
      if (!final) {
        break;
      }
      check.failed = true;
      check.start = at;
      check.end = data.size();
      check.reason = "unexpected end of data";
      break;
    }
    if (sequence.fault == 1) {
      check.failed = true;
      check.start = at;
      check.end = at + 1;
      check.reason = "invalid start byte";
      break;
    }
    if (sequence.fault > 1) {
      // A chunk that ends in the first two bytes of an encoded surrogate keeps them
      // pending when more may follow; CPython reports them only on the next call.
      const bool truncated_surrogate =
          !final && sequence.fault == 2 && static_cast<unsigned char>(data[at]) == 0xED &&
          data.size() - at == 2 && static_cast<unsigned char>(data[at + 1]) >= 0xA0 &&
          static_cast<unsigned char>(data[at + 1]) <= 0xBF;
      if (truncated_surrogate) {
        break;
      }
      check.failed = true;
      check.start = at;
      check.end = at + static_cast<std::size_t>(sequence.fault) - 1;
      check.reason = "invalid continuation byte";
      break;
    }
    at += sequence.length;
  }
  check.consumed = at;
  return check;
}

void require_utf8_text(std::string_view bytes) {
  std::size_t pending = 0;  // start of the bytes not yet decoded
  for (std::size_t chunk_end = 0; chunk_end < bytes.size();) {
    chunk_end = std::min(bytes.size(), chunk_end + kReadChunkSize);
    const std::string_view data = bytes.substr(pending, chunk_end - pending);
    const Utf8Check check = check_utf8(data, false);
    if (check.failed) {
      throw DecodeError(std::string(data), check.start, check.end, check.reason);
    }
    pending += check.consumed;
  }
  const std::string_view rest = bytes.substr(pending);
  const Utf8Check check = check_utf8(rest, true);
  if (check.failed) {
    throw DecodeError(std::string(rest), check.start, check.end, check.reason);
  }
}

namespace {

class Utf8Codec final : public TextCodec {
 public:
  std::string decode(std::string bytes) override {
    require_utf8_text(bytes);
    return bytes;
  }
  void encode(std::string_view text, std::string& bytes) override { bytes.append(text); }
};

}  // namespace

TextCodec& utf8_codec() {
  static Utf8Codec codec;
  return codec;
}

}  // namespace quintara::installer
