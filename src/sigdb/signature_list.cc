/*
 * Turns the plain signature list into the text and file bytes of a database. ParseSignatureList
 * takes the contents line by line, keeps the first line that is neither empty nor a comment as the
 * last-update text, and passes later ones to ParseRecord, which splits at TABs and applies the
 * rule shared with the database reader. BuildSignatureText then joins the fields with NULs; once
 * that text is enciphered, DatabaseFileBytes puts the length in front.
 */
#include "sigdb/signature_list.h"

#include <cstdint>

#include "base/text.h"

namespace quil {

namespace {

// Yields one field more than there are TABs, empty ones included, so a missing value is seen as
// empty and not skipped. The views point into `line`, which must outlive them.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// Why `field` cannot be stored as it stands; empty when it can.
std::string FieldProblem(std::string_view field) {
  // NUL ends a field in the database text, so one inside a field would shift all that follow.
  if (field.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) {
    return "has blanks at its start or end";
  }
  return {};
}

bool ParseRecord(std::string_view line, SignatureRecord* record,
                 std::string* why) {
  const std::vector<std::string_view> split = SplitTabs(line);
  // Must come before the loop, which indexes `split` up to the sixth field.
  if (split.size() != kSignatureFieldCount) {
    *why = "expected 6 TAB-separated fields, found " +
           std::to_string(split.size());
    return false;
  }
  SignatureFields fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string problem = FieldProblem(split[i]);
    if (!problem.empty()) {
      *why = std::string(kSignatureFieldNames[i]) + " " + problem;
      return false;
    }
    fields[i] = split[i];
  }
  *why = SignatureFieldsProblem(fields, record);
  return why->empty();
}

// The next line of `contents` from `*pos`, without its end (LF, CR LF or a
// lone CR); `*pos` moves past the end.
std::string_view NextLine(std::string_view contents, size_t* pos) {
  const size_t start = *pos;
  size_t end = contents.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = contents.size();
  *pos = end + 1;
  // CR LF counts as one end. Otherwise each such line would be followed by an empty one and the
  // line numbers in messages would be wrong.
  if (end + 1 < contents.size() && contents[end] == '\r' &&
      contents[end + 1] == '\n') {
    ++*pos;
  }
  return contents.substr(start, end - start);
}

}  // namespace

bool ParseSignatureList(std::string_view contents, SignatureList* list,
                        std::string* error) {
  // Filled apart from `*list`, which is assigned only on success, so a refused list leaves the
  // caller's value alone.
  SignatureList result;
  bool have_header = false;
  // Editors on Windows often start UTF-8 files with a byte-order mark.
  size_t pos = contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  int line_number = 0;
  while (pos < contents.size()) {
    const std::string_view line = NextLine(contents, &pos);
    // Counted before comments and empty lines are skipped, so the number matches what an editor
    // shows.
    ++line_number;
    if (line.empty() || line.front() == '#') continue;

    const std::string where = "line " + std::to_string(line_number) + ": ";
    if (!have_header) {
      const std::string problem = FieldProblem(line);
      if (!problem.empty()) {
        *error = where + "the last-update text " + problem;
        return false;
      }
      result.last_update = std::string(line);
      have_header = true;
      continue;
    }
    // Tested before the line is parsed: with 513 records stored, any further record line is
    // refused, even a malformed one.
    if (result.records.size() == static_cast<size_t>(kSignatureSlots)) {
      *error =
          where + "more than " + std::to_string(kSignatureSlots) + " records";
      return false;
    }
    SignatureRecord record;
    std::string why;
    if (!ParseRecord(line, &record, &why)) {
      *error = where + why;
      return false;
    }
    result.records.push_back(std::move(record));
  }
  if (!have_header) {
    *error =
        "no last-update line: the first line that is not a comment "
        "holds the last-update text";
    return false;
  }
  *list = std::move(result);
  return true;
}

// Numbers are written anew from their values, and names go without padding, which the reader adds.
// The total length is not checked here: 513 records of 64 bytes make 32,832, more than a database
// can hold.
std::string BuildSignatureText(const SignatureList& list) {
  std::string text = list.last_update;
  text.push_back('\0');
  for (const SignatureRecord& r : list.records) {
    for (const std::string& field :
         {r.MalwareName, PlainText(r.MinSize), PlainText(r.MaxSize),
          PlainText(r.StartPos), PlainText(r.EndPos), r.Checksum}) {
      text += field;
      text.push_back('\0');
    }
  }
  return text;
}

std::string DatabaseFileBytes(std::string_view enciphered) {
  std::string bytes;
  bytes.reserve(enciphered.size() + 2);
  // Only the low 16 bits of the size are kept, hence the limit on `enciphered`. A size of 0x1234
  // is stored as 34 12.
  bytes.push_back(static_cast<char>(enciphered.size() & 0xFF));
  bytes.push_back(static_cast<char>((enciphered.size() >> 8) & 0xFF));
  bytes.append(enciphered);
  return bytes;
}

}  // namespace quil
