// The encoding of the host's pages: the one Python's open() gives a text file opened
// without an encoding, which is UTF-8 in UTF-8 mode and the locale's otherwise.
//
// UTF-8 pages go through the core's native codec, whose failures the binding reports as
// Python's; any other encoding goes through Python's own codecs, so that what decodes,
// what encodes and how a failure reads are Python's exactly.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "text_codec.hpp"

namespace quintara::installer::binding {

namespace py = pybind11;

class PageEncoding {
 public:
  // The encoding that open() would use now; raises LookupError for one that Python
  // does not know, as open() does.
  static PageEncoding of_open();

  // The codec for the page's text.
  TextCodec& codec() { return python_codec_ ? *python_codec_ : utf8_codec(); }

  // The page's bytes of a text written to it, each line feed as the platform's line end,
  // raising what a text-mode write raises:
  // TypeError for a value that is not a str, UnicodeEncodeError for one that the
  // encoding cannot hold.
  std::string encode(py::handle text) const;

 private:
  explicit PageEncoding(py::str name, bool utf8);

  py::str name_;
  std::unique_ptr<TextCodec> python_codec_;  // none for UTF-8
};

}  // namespace quintara::installer::binding
