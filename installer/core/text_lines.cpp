#include "text_lines.hpp"

#include <utility>

#include "open_page.hpp"

namespace quintara::installer {

TextLines::TextLines(std::string text) : text_(std::move(text)) {
  // Counted first, so that the offsets take one allocation of their final size.
  std::size_t line_ends = 0;
  for (std::size_t at = 0; at < text_.size(); ++at) {
    const bool crlf = text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n';
    if ((text_[at] == '\n' || text_[at] == '\r') && !crlf) {
      ++line_ends;
    }
  }
  ends_.reserve(line_ends + 1);
  std::size_t kept = 0;
  // `kept` never passes `at`, so no unread byte is overwritten. "a\r\nb\rc" becomes "a\nb\nc" with
  // ends 2, 4 and, from the check after the loop, 5; empty text has no lines.
  for (std::size_t at = 0; at < text_.size(); ++at) {
    const char c = text_[at];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') {
        ++at;
      }
      text_[kept++] = '\n';
      ends_.push_back(kept);
    } else {
      text_[kept++] = c;
    }
  }
  text_.resize(kept);
  if (!text_.empty() && text_.back() != '\n') {
    ends_.push_back(text_.size());
  }
}

void encode_text(TextCodec& codec, std::string_view text, std::string& bytes) {
  if (native_line_end() == "\n") {
    codec.encode(text, bytes);
    return;
  }
  std::string translated;
  translated.reserve(text.size() + text.size() / 16);
  append_with_native_line_ends(text, translated);
  codec.encode(translated, bytes);
}

std::string read_file(const std::string& path, FileIo& io) {
  return OpenPage::open(path, io).read(io);
}

TextLines read_lines(const std::string& path, FileIo& io, TextCodec& codec) {
  return TextLines(codec.decode(read_file(path, io)));
}

}  // namespace quintara::installer
