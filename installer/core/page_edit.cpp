#include "page_edit.hpp"

#include <utility>

#include "file_replacement.hpp"
#include "text_lines.hpp"

namespace quintara::installer {

PageEdit PageEdit::open(const std::string& path, FileIo& io, TextCodec& codec,
                        const Notice& notice) {
  OpenPage page = OpenPage::open_for_edit(path, io, notice);
  std::string bytes = page.read(io);
  // The lines' own buffer is the text with its line ends read as line feeds.
  std::string text = TextLines(codec.decode(bytes)).text();
  return PageEdit(std::move(page), io, codec, notice, std::move(bytes), std::move(text));
}

InsertionOutcome PageEdit::insert(InsertionKind kind, std::string_view code,
                                  const LineMatcher& anchor) {
  const TextLines lines(text_);
  const auto plan = plan_insertion(lines, kind, anchor);
  if (!plan) {
    return InsertionOutcome::anchor_not_found;
  }
  const std::string_view text = lines.text();
  std::string next;
  next.reserve(plan->cut + code.size() + (text.size() - plan->resume));
  next.append(text.substr(0, plan->cut));
  next.append(code);
  next.append(text.substr(plan->resume));
  text_ = std::move(next);
  encoded_ = false;
  return InsertionOutcome::inserted;
}

const std::string& PageEdit::planned() {
  if (!encoded_) {
    planned_.clear();
    encode_text(*codec_, text_, planned_);
    encoded_ = true;
  }
  return planned_;
}

void PageEdit::write() {
  const std::string& content = planned();
  replace_file(
      page_, [&] { return content; }, *io_, notice_);
  written_ = content;
}

PageEdit::PutBack PageEdit::put_back() {
  // The page was replaced, perhaps by a new file under its name: it is opened afresh,
  // and only the text this edit left there is taken back.
  OpenPage now = OpenPage::open(page_.path(), *io_);
  if (!now.is_regular() || now.read(*io_) != written_) {
    return PutBack::changed_since;
  }
  replace_file(
      now, [&] { return old_bytes_; }, *io_, notice_);
  return PutBack::done;
}

}  // namespace quintara::installer
