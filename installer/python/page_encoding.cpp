#include "page_encoding.hpp"

#include <string_view>
#include <utility>

#include "file_system.hpp"
#include "utf8_codec.hpp"

namespace quintara::installer::binding {

namespace {

// The UTF-8 bytes of a str; raises for lone surrogates, which UTF-8 cannot hold.
std::string_view utf8_view(py::handle text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    throw py::error_already_set();
  }
  return {data, static_cast<std::size_t>(size)};
}

py::bytes encoded(py::handle text, const py::str& encoding) {
  PyObject* bytes =
      PyUnicode_AsEncodedString(text.ptr(), PyUnicode_AsUTF8(encoding.ptr()), "strict");
  if (bytes == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::bytes>(bytes);
}

// A codec on Python's codecs. Decoding feeds an incremental decoder the chunks that
// Python's text-mode reader feeds it, so that a failure carries the same bytes and
// positions as Python's own.
class PythonCodec final : public TextCodec {
 public:
  explicit PythonCodec(py::str name) : name_(std::move(name)) {}

  std::string decode(std::string bytes) override {
    const py::object decoder =
        py::module_::import("codecs").attr("getincrementaldecoder")(name_)("strict");
    const py::object decode_chunk = decoder.attr("decode");
    const std::string_view all(bytes);
    std::string text;
    text.reserve(all.size());
    for (std::size_t at = 0; at < all.size(); at += kReadChunkSize) {
      const std::string_view chunk = all.substr(at, kReadChunkSize);
      text += utf8_view(decode_chunk(py::bytes(chunk.data(), chunk.size()), false));
    }
    text += utf8_view(decode_chunk(py::bytes(), true));
    return text;
  }

  void encode(std::string_view text, std::string& bytes) override {
    const auto decoded = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
    if (!decoded) {
      throw py::error_already_set();
    }
    const py::bytes page_bytes = encoded(decoded, name_);
    bytes += std::string_view(PyBytes_AS_STRING(page_bytes.ptr()),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(page_bytes.ptr())));
  }

 private:
  py::str name_;
};

}  // namespace

PageEncoding::PageEncoding(py::str name, bool utf8) : name_(std::move(name)) {
  if (!utf8) {
    python_codec_ = std::make_unique<PythonCodec>(name_);
  }
}

PageEncoding PageEncoding::of_open() {
  const py::module_ locale = py::module_::import("locale");
  py::str name;
  if (py::hasattr(locale, "getencoding")) {
    const bool utf8_mode =
        py::module_::import("sys").attr("flags").attr("utf8_mode").cast<int>() != 0;
    name = utf8_mode ? py::str("utf-8") : py::str(locale.attr("getencoding")());
  } else {
    // Before Python 3.11 this answers UTF-8 in UTF-8 mode itself.
    name = locale.attr("getpreferredencoding")(false);
  }
  const py::str canonical = py::module_::import("codecs").attr("lookup")(name).attr("name");
  return PageEncoding(name, canonical.equal(py::str("utf-8")));
}

std::string PageEncoding::encode(py::handle text) const {
  if (!PyUnicode_Check(text.ptr())) {
    // CPython's argument parser names None itself rather than its type.
    PyErr_Format(PyExc_TypeError, "write() argument must be str, not %.50s",
                 text.is_none() ? "None" : Py_TYPE(text.ptr())->tp_name);
    throw py::error_already_set();
  }
  // A text-mode write turns each line feed into the platform's line end before encoding.
  const std::string_view line_end = native_line_end();
  const py::object written =
      line_end == "\n" ? py::reinterpret_borrow<py::object>(text)
                       : text.attr("replace")("\n", py::str(line_end.data(), line_end.size()));
  if (!python_codec_) {
    return std::string(utf8_view(written));
  }
  const py::bytes page_bytes = encoded(written, name_);
  return std::string(PyBytes_AS_STRING(page_bytes.ptr()),
                     static_cast<std::size_t>(PyBytes_GET_SIZE(page_bytes.ptr())));
}

}  // namespace quintara::installer::binding
