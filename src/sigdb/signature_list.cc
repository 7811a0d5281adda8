#include "sigdb/signature_list.h"

#include <array>
#include <cstdint>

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
    if (*numbers[i] < 0) {
      *why = std::string(kFieldNames[i + 1]) + " is negative";
      return false;
    }
  }
  if (record->MinSize > record->MaxSize) {
    *why = "MinSize is larger than MaxSize, so no file size fits";
    return false;
  }
  if (fields[5].empty()) {
    *why = "the checksum is empty";
    return false;
  }
  if (const std::string problem = FingerprintTextProblem(fields[5]);
      !problem.empty()) {
    *why = "Checksum " + problem + ": no file has such a fingerprint";
    return false;
  }
  record->Checksum = std::string(fields[5]);
  return true;
}

// The next line of `contents` from `*pos`, without its end (LF, CR LF or a
// lone CR); `*pos` moves past the end.
std::string_view NextLine(std::string_view contents, size_t* pos) {
  const size_t start = *pos;
  size_t end = contents.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = contents.size();
  *pos = end + 1;
  if (end + 1 < contents.size() && contents[end] == '\r' &&
      contents[end + 1] == '\n') {
    ++*pos;
  }
  return contents.substr(start, end - start);
}

}  // namespace

std::string FingerprintTextProblem(std::string_view checksum) {
  // Bit 28 marks every group; 256 * (1 + 2 + ... + 1024) is the most that
  // a block of 1024 bytes adds to it.
  constexpr uint32_t kLargestGroup = 0x10000000u + 0x8020000u;
  constexpr size_t kGroup = 8;
  if (checksum.empty()) return "is empty";
  if (checksum.size() % kGroup != 0) {
    return "has " + std::to_string(checksum.size()) +
           " characters, not a multiple of 8";
  }
  for (size_t g = 0; g < checksum.size() / kGroup; ++g) {
    const std::string_view group = checksum.substr(g * kGroup, kGroup);
    const std::string which =
        "group " + std::to_string(g + 1) + ", \"" + std::string(group) + "\",";
    uint32_t value = 0;
    for (const char c : group) {
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return which + " is not 8 upper-case hexadecimal digits";
      }
      value = value * 16 + digit;
    }
    if (group.front() != '1') return which + " does not begin with 1";
    if (value > kLargestGroup) {
      return which + " is above 18020000, the most a block can sum to";
    }
  }
  return {};
}

bool ParseSignatureList(std::string_view contents, SignatureList* list,
                        std::string* error) {
  SignatureList result;
  bool have_header = false;
  // Editors on Windows often start UTF-8 files with a byte-order mark.
  size_t pos = contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  int line_number = 0;
  while (pos < contents.size()) {
    const std::string_view line = NextLine(contents, &pos);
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
