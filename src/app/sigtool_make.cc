// quil-sigtool make: a signature list enciphered into a database and its
// check file, both replaced together or not at all.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/sigtool_tool.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/cipher.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"
#include "sigdb/signature_list.h"
#include "targets/path_helpers.h"

namespace quil::sigtool {

// Files written under temporary names: removed when this goes, unless
// handed on.
class TemporaryFiles {
 public:
  explicit TemporaryFiles(Env& env) : env_(env) {}
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    // A file that cannot be removed is no worse than a failed make.
    for (const std::string& path : paths_) env_.RemoveFile(path);
  }

  void Add(const std::string& path) { paths_.push_back(path); }
  void HandOn(const std::string& path) { std::erase(paths_, path); }

 private:
  Env& env_;
  std::vector<std::string> paths_;
};

bool Tool::SameFile(const std::string& a, const std::string& b) {
  FileIdentity id_a, id_b;
  const bool has_a = env_.IdentityOf(a, &id_a).ok();
  const bool has_b = env_.IdentityOf(b, &id_b).ok();
  if (has_a || has_b) {
    return has_a && has_b && id_a.volume == id_b.volume &&
           id_a.index == id_b.index;
  }
  const std::string folder_a = FolderOf(a, env_.PathSeparator());
  const std::string folder_b = FolderOf(b, env_.PathSeparator());
  if (!EqualsWithoutCase(a.substr(folder_a.size()),
                         b.substr(folder_b.size()))) {
    return false;
  }
  if (!env_.IdentityOf(FolderToQuery(folder_a), &id_a).ok() ||
      !env_.IdentityOf(FolderToQuery(folder_b), &id_b).ok()) {
    return a == b;
  }
  return id_a.volume == id_b.volume && id_a.index == id_b.index;
}

std::string Tool::FolderToQuery(const std::string& folder) {
  if (folder.empty()) return ".";
  if (folder.size() == 1 || folder[folder.size() - 2] == ':') return folder;
  return folder.substr(0, folder.size() - 1);
}

bool Tool::ReadList(const std::string& path, std::string* contents) {
  const std::string too_long = path + ": longer than " +
                               std::to_string(kMaxSignatureListLength) +
                               " bytes, the most a signature list may have";
  std::unique_ptr<ReadableFile> file;
  Status s = env_.OpenReadable(path, &file);
  int64_t length = 0;
  if (s.ok()) s = file->Length(&length);
  if (!s.ok()) {
    Fail(path + ": " + DescribeError(s.number()));
    return false;
  }
  if (length > kMaxSignatureListLength) {
    Fail(too_long);
    return false;
  }
  contents->clear();
  char buf[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (s = file->Read(buf, sizeof buf, &got); !s.ok()) {
      Fail(path + ": " + DescribeError(s.number()));
      return false;
    }
    if (got == 0) return true;
    contents->append(buf, got);
    // It may have grown since its length was taken.
    if (static_cast<int64_t>(contents->size()) > kMaxSignatureListLength) {
      Fail(too_long);
      return false;
    }
  }
}

bool Tool::WriteNewFile(const std::string& path, std::string_view contents,
                        TemporaryFiles& temporaries, std::string* written) {
  std::unique_ptr<WritableFile> file;
  Status s;
  for (int i = 0; i < 100; ++i) {
    *written = path + ".new" + (i == 0 ? std::string() : std::to_string(i));
    s = env_.CreateNewWritable(*written, &file);
    if (s.number() != err::kFileAlreadyExists) break;
  }
  if (s.number() == err::kFileAlreadyExists) {
    Fail("no free name beside " + path + " to write the new file to");
    return false;
  }
  if (s.ok()) {
    temporaries.Add(*written);
    s = file->Append(contents);
    const Status closed = file->Close();
    if (s.ok()) s = closed;
  }
  if (!s.ok()) Fail(*written + ": " + DescribeError(s.number()));
  return s.ok();
}

int Tool::Make(const Arguments& a) {
  const std::string& list_path = a.positional[0];
  const std::string& out_path = a.positional[1];
  const std::string check_path = CheckPathOption(a, out_path);
  // Held from the first look at OUT to the last rename: another make into
  // it waits, so that its checks and its pair never meet this one's.
  std::unique_ptr<FolderLock> lock;
  if (const Status s = env_.LockFolderOf(out_path, &lock); !s.ok()) {
    return Fail(out_path +
                ": its folder cannot be locked: " + DescribeError(s.number()));
  }

  // Everything that can be known beforehand is checked before a file is
  // written: a failed make must leave a working database as it was.
  LocalTime time = env_.Now();
  if (const auto it = a.options.find("--time"); it != a.options.end()) {
    if (!ParseDateTime(it->second, &time)) {
      return Fail("--time: '" + it->second +
                  "' is not a date and time \"yyyy-mm-dd hh:mm:ss\"");
    }
  }
  if (time.year < 1900) return Fail("--time: the year must be 1900 or later");
  int32_t stamp = 0;
  try {
    stamp = HourStamp(time);
  } catch (const RunTimeError&) {
    return Fail("--time: the year must be before 2148");
  }

  if (SameFile(list_path, out_path)) {
    return Fail(out_path + " is the signature list " + list_path +
                ": the database must be another file");
  }
  if (SameFile(list_path, check_path)) {
    return Fail(check_path + " is the signature list " + list_path +
                ": the check file must be another file");
  }
  if (SameFile(out_path, check_path)) {
    return Fail(check_path + " is the database " + out_path +
                ": the check file must be another file");
  }

  // A folder in the way would fail the second rename, after the first.
  for (const std::string* path : {&out_path, &check_path}) {
    FileIdentity identity;
    std::unique_ptr<ReadableFile> file;
    if (env_.IdentityOf(*path, &identity).ok() &&
        !env_.OpenReadable(*path, &file).ok()) {
      return Fail(*path + " exists and is no file that can be replaced");
    }
  }

  std::string contents;
  if (!ReadList(list_path, &contents)) return kError;
  SignatureList list;
  std::string error;
  if (!ParseSignatureList(contents, &list, &error)) {
    return Fail(list_path + ": " + error);
  }
  const std::string text = BuildSignatureText(list);
  if (text.size() > kMaxSignatureTextLength) {
    return Fail(list_path + ": the database text would be " +
                std::to_string(text.size()) + " bytes; at most " +
                std::to_string(kMaxSignatureTextLength) + " fit a database");
  }
  const std::string enciphered =
      DecryptText(text, DatabasePassword(env_), stamp);

  // Both files are made under new names beside their targets and renamed
  // into place only when both are complete, so that the database and its
  // check file stay a pair (the lock above keeps another make out). The
  // rename keeps the time the cipher and the check are bound to.
  TemporaryFiles temporaries(env_);
  std::string new_out;
  if (!WriteNewFile(out_path, DatabaseFileBytes(enciphered), temporaries,
                    &new_out)) {
    return kError;
  }
  if (const Status s = env_.SetModifiedTime(new_out, time); !s.ok()) {
    return Fail(out_path + ": cannot set the modification time: " +
                DescribeError(s.number()));
  }
  // The cipher is keyed by the hour that readers will see; a local time
  // that the clock skips (daylight saving) would come back as another.
  LocalTime written;
  if (const Status s = env_.ModifiedTime(new_out, &written);
      !s.ok() || HourStamp(written) != stamp) {
    return Fail("the time " + FormatDateTime(time) +
                " cannot be given to a file here (it does not exist in "
                "local time, or the volume cannot hold it); choose another "
                "with --time");
  }
  std::string check_text;
  try {
    check_text = SignatureFileIntact(env_, new_out);
  } catch (const RunTimeError& e) {
    return Fail(new_out + ": " + e.what());
  }
  std::string new_check;
  if (!WriteNewFile(check_path, MakeCheckFile(check_text), temporaries,
                    &new_check)) {
    return kError;
  }

  if (const Status s = env_.RenameReplacing(new_out, out_path); !s.ok()) {
    return Fail(out_path +
                ": cannot be replaced: " + DescribeError(s.number()));
  }
  temporaries.HandOn(new_out);
  if (const Status s = env_.RenameReplacing(new_check, check_path); !s.ok()) {
    return Fail(check_path +
                ": cannot be replaced: " + DescribeError(s.number()) + "; " +
                out_path + " is new and no longer matches it: make them again");
  }
  temporaries.HandOn(new_check);
  out_ << "wrote " << Printable(out_path) << " (" << list.records.size()
       << " signatures, last update \"" << Printable(list.last_update)
       << "\", modified " << FormatDateTime(written) << ") and "
       << Printable(check_path) << "\n";
  return kOk;
}

}  // namespace quil::sigtool
