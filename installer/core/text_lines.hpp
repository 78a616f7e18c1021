// A page's text as the editing operations see it: decoded, in one buffer, split into
// lines in universal-newline fashion.
//
// A carriage return followed by a line feed, a lone carriage return and a lone line
// feed each end a line and all read as one line feed; every line keeps its line feed
// and the last one has none when the file does not end with a line end. The text is
// UTF-8: a substring of valid UTF-8 text is the same whether counted in bytes or in
// characters, so matching needs no decoding to code points. The lines are offsets into
// the one buffer, so a page costs its text and one offset per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.hpp"
#include "text_codec.hpp"

namespace quintara::installer {

class TextLines {
 public:
  TextLines() = default;
  // Takes decoded text and translates its line ends to line feeds.
  explicit TextLines(std::string text);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Line `i` with its line feed.
  std::string_view operator[](std::size_t i) const {
    return std::string_view(text_).substr(begin(i), end(i) - begin(i));
  }
  // Where line `i` begins and ends (just past its line feed) in text().
  std::size_t begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::size_t end(std::size_t i) const { return ends_[i]; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Appends the page's bytes of the UTF-8 `text` to `bytes` with each line feed written as
// the platform's line end, as a text-mode write writes it; throws what the codec throws.
void encode_text(TextCodec& codec, std::string_view text, std::string& bytes);

// The whole content of the file at `path`; throws FileError.
std::string read_file(const std::string& path, FileIo& io = system_file_io());

// Reads the whole file and decodes it into lines; throws FileError or what the codec
// throws.
TextLines read_lines(const std::string& path, FileIo& io = system_file_io(),
                     TextCodec& codec = utf8_codec());

}  // namespace quintara::installer
