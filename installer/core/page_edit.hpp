// One page's share of a load that edits several pages: its insertions made one after
// another on the text read once, and the result written once, so that the page takes
// all of them or none.
//
// A load that adds the plan to the host's page makes three insertions in two files, and
// the page works only with all of them: the call that one insertion adds to scripts.js
// throws in the browser without the function that the next one adds. The load therefore
// opens every page and plans every insertion before it writes anything; writes the pages
// only when every insertion can be made; and when a later page cannot be written, puts
// the pages it already wrote back to their old text, through the same crash-safe
// replacement that wrote them.
//
// Each insertion is planned on the text as the ones before it on the same page left it,
// exactly as if each had read the file that the one before had written.
#pragma once

#include <string>
#include <string_view>

#include "file_system.hpp"
#include "insertion.hpp"
#include "open_page.hpp"
#include "text_codec.hpp"

namespace quintara::installer {

class PageEdit {
 public:
  // Opens the page for an edit (finishing what interrupted edits left beside it, told
  // to `notice`) and reads it; throws FileError, DecodeError or what the codec throws.
  static PageEdit open(const std::string& path, FileIo& io, TextCodec& codec, const Notice& notice);

  // Plans `code`, UTF-8 text inserted unchanged, into the text as the insertions before
  // left it; throws MissingLineError, or what `anchor` throws.
  InsertionOutcome insert(InsertionKind kind, std::string_view code, const LineMatcher& anchor);

  // The bytes the page holds, as read.
  const std::string& old_bytes() const { return old_bytes_; }
  // The bytes that write() puts in its place: the text with every planned insertion,
  // encoded.
  const std::string& planned();

  // Writes the page with every planned insertion; throws what replace_file throws, and
  // the page is then as it was.
  void write();

  enum class PutBack { done, changed_since };
  // After write(): puts the old text back, when the page still holds what write() left
  // there; throws what replace_file throws.
  PutBack put_back();

  const std::string& path() const { return page_.path(); }

 private:
  PageEdit(OpenPage page, FileIo& io, TextCodec& codec, const Notice& notice, std::string bytes,
           std::string text)
      : page_(std::move(page)),
        io_(&io),
        codec_(&codec),
        notice_(notice),
        old_bytes_(std::move(bytes)),
        text_(std::move(text)) {}

  OpenPage page_;
  FileIo* io_;
  TextCodec* codec_;
  Notice notice_;
  std::string old_bytes_;
  std::string text_;     // decoded, with line feeds for line ends
  std::string planned_;  // empty until planned() encodes the text
  bool encoded_ = false;
  std::string written_;
};

}  // namespace quintara::installer
