#include "sigdb/signature_list.h"

#include <array>

#include "base/text.h"

namespace quil {

namespace {

constexpr std::array<const char*, 6> kFieldNames = {
    "name", "MinSize", "MaxSize", "StartPos", "EndPos", "Checksum"};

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
  if (field.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) {
    return "has blanks at its start or end";
  }
  return {};
}

bool ParseRecord(std::string_view line, SignatureRecord* record,
                 std::string* why) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != kFieldNames.size()) {
    *why = "expected 6 TAB-separated fields, found " +
           std::to_string(fields.size());
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string problem = FieldProblem(fields[i]);
    if (!problem.empty()) {
      *why = std::string(kFieldNames[i]) + " " + problem;
      return false;
    }
  }
  if (fields[0].empty()) {
    *why = "the name is empty";
    return false;
  }
  if (fields[0].size() > static_cast<size_t>(kMalwareNameLength)) {
    *why = "the name is longer than 40 characters";
    return false;
  }
  record->MalwareName = std::string(fields[0]);
  int32_t* numbers[] = {&record->MinSize, &record->MaxSize, &record->StartPos,
                        &record->EndPos};
  for (size_t i = 0; i < 4; ++i) {
    if (!ParseInt32(fields[i + 1], numbers[i])) {
      *why = std::string(kFieldNames[i + 1]) +
             " is not a whole number within 32 bits";
      return false;
    }
  }
  if (fields[5].empty()) {
    *why = "the checksum is empty";
    return false;
  }
  record->Checksum = std::string(fields[5]);
  return true;
}

}  // namespace

bool ParseSignatureList(std::string_view contents, SignatureList* list,
                        std::string* error) {
  SignatureList result;
  bool have_header = false;
  size_t pos = 0;
  int line_number = 0;
  while (pos < contents.size()) {
    const size_t nl = contents.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? contents.size() : nl;
    std::string_view line = contents.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
    if (result.records.size() == static_cast<size_t>(kSignatureSlots)) {
      *error = where + "more than " + std::to_string(kSignatureSlots) +
               " records";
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
    *error = "no last-update line: the first line that is not a comment "
             "holds the last-update text";
    return false;
  }
  *list = std::move(result);
  return true;
}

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
  bytes.push_back(static_cast<char>(enciphered.size() & 0xFF));
  bytes.push_back(static_cast<char>((enciphered.size() >> 8) & 0xFF));
  bytes.append(enciphered);
  return bytes;
}

}  // namespace quil
