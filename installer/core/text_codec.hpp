// The encoding of a page's text.
//
// The editing operations work on UTF-8 text. A codec turns the bytes of a whole page into
// that text and the new text back into the page's bytes, failing as Python's text mode
// fails for the same bytes. Strict UTF-8 is native (utf8_codec); the binding supplies
// every other encoding that Python's open() may choose, through Python's own codecs, so
// that their failures read exactly as Python's do.
#pragma once

#include <string>
#include <string_view>

namespace quintara::installer {

class TextCodec {
 public:
  virtual ~TextCodec() = default;
  // The UTF-8 text of a whole file's bytes, line ends untouched; throws on bytes that
  // do not decode.
  virtual std::string decode(std::string bytes) = 0;
  // Appends the page's bytes of the UTF-8 `text` to `bytes`; throws on text that the
  // encoding cannot hold.
  virtual void encode(std::string_view text, std::string& bytes) = 0;
};

// Strict UTF-8: decoding checks the bytes in place, encoding copies them.
TextCodec& utf8_codec();

}  // namespace quintara::installer
