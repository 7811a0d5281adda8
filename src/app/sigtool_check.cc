// quil-sigtool show and check: a database's records, whether it passes
// its check, and a shifted modification time found back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sigtool_tool.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"

namespace quil::sigtool {

namespace {

// A database's time and bytes and its check file's text, as check and
// --repair-time read them; on failure `failed` names the file.
Status ReadWithCheckFile(Env& env, const std::string& path,
                         const std::string& check_path, LocalTime* present,
                         std::string* bytes, std::string* contents,
                         std::string* failed) {
  *failed = path;
  Status s = env.ModifiedTime(path, present);
  if (s.ok()) s = ReadWholeFile(env, path, kMaxDatabaseFileLength, bytes);
  if (!s.ok()) return s;
  *failed = check_path;
  // A check file holds a few short lines: a huge one is refused unread.
  return ReadWholeFile(env, check_path, kMaxCheckFileLength, contents);
}

}  // namespace

int Tool::Show(const Arguments& a) {
  const std::string& path = a.positional[0];
  SignatureDatabase db;
  try {
    ReadCrypted(env_, path, DatabasePassword(env_), db);
  } catch (const RunTimeError& e) {
    return LoadFailed("cannot load " + path, e);
  }
  out_ << "last update: " << Printable(db.LastUpdate) << "\n";
  for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
    const SignatureRecord& r = SignatureAt(db.Signatures, i);
    out_ << TrimTrailingBlanks(r.MalwareName) << '\t' << r.MinSize << '\t'
         << r.MaxSize << '\t' << r.StartPos << '\t' << r.EndPos << '\t'
         << r.Checksum << "\n";
  }
  return kOk;
}

int Tool::Check(const Arguments& a) {
  const std::string& path = a.positional[0];
  const std::string check_path =
      a.positional.size() > 1 ? a.positional[1]
                              : CheckFileBeside(path, env_.PathSeparator());
  if (a.flags.count("--repair-time") != 0) return RepairTime(path, check_path);
  LocalTime present;
  std::string bytes, contents, failed;
  if (const Status s = ReadWithCheckFile(env_, path, check_path, &present,
                                         &bytes, &contents, &failed);
      !s.ok()) {
    return Fail(failed + ": " + DescribeError(s.number()));
  }
  std::string expected;
  if (!CheckFileLine(contents, 2, &expected)) {
    err_ << kProgram << ": " << Printable(check_path) << ": no second line\n";
    out_ << "damaged or modified\n";
    return kDamaged;
  }
  DatabaseTime time;
  try {
    time.present = present;
    if (CheckText(FormatDateTime(present), bytes) != expected) {
      // Only the local reading of the time may have moved: read at the
      // one time that explains it, as the scanner does.
      const std::vector<int32_t> shifts =
          ShiftsThatPass(present, bytes, expected);
      if (shifts.size() != 1) {
        out_ << "damaged or modified\n";
        return kDamaged;
      }
      time.shift = shifts[0];
    }
  } catch (const RunTimeError& e) {
    return Fail(path + ": " + e.what());
  }
  // The check holds no password: an intact database may still read as
  // nonsense, which the scanner refuses, and "intact" would mislead.
  SignatureDatabase db;
  try {
    ReadCryptedAt(env_, path, DatabasePassword(env_), time, db);
  } catch (const RunTimeError& e) {
    return LoadFailed(path, e);
  }
  if (time.shift != 0) out_ << DatabaseTimeNote(time) << "\n";
  out_ << "intact\n";
  return kOk;
}

bool Tool::SetTimeExactly(const std::string& path, const LocalTime& time,
                          Status* status) {
  LocalTime back;
  *status = env_.SetModifiedTime(path, time);
  if (status->ok()) *status = env_.ModifiedTime(path, &back);
  return status->ok() && back == time;
}

int Tool::RepairTime(const std::string& path, const std::string& check_path) {
  LocalTime present;
  std::string bytes, contents, failed;
  Status s = ReadWithCheckFile(env_, path, check_path, &present, &bytes,
                               &contents, &failed);
  if (!s.ok()) return Fail(failed + ": " + DescribeError(s.number()));
  std::string expected;
  if (!CheckFileLine(contents, 2, &expected)) {
    err_ << kProgram << ": " << Printable(check_path) << ": no second line\n";
    out_ << "not repaired: the check file holds no check text; nothing "
            "was changed\n";
    return kDamaged;
  }

  // The shifts, present minus original, whose original time text gives
  // the expected check text with the bytes as they are.
  std::vector<int32_t> matches;
  try {
    if (CheckText(FormatDateTime(present), bytes) == expected) {
      out_ << "intact\n";
      return kOk;
    }
    matches = ShiftsThatPass(present, bytes, expected);
  } catch (const RunTimeError& e) {
    return Fail(path + ": " + e.what());
  }

  // Only the file system tells whether a local time exists here: each
  // match is tried on the file, and the present time given back unless
  // exactly one could be set.
  std::vector<int32_t> settable;
  for (const int32_t shift : matches) {
    if (SetTimeExactly(path, AddMinutes(present, -shift), &s)) {
      settable.push_back(shift);
    } else if (!s.ok()) {
      break;
    }
  }
  const bool repaired = s.ok() && settable.size() == 1;
  const LocalTime target =
      repaired ? AddMinutes(present, -settable[0]) : present;
  LocalTime now_set;
  if (!matches.empty() &&
      (!env_.ModifiedTime(path, &now_set).ok() || now_set != target)) {
    Status again;
    if (!SetTimeExactly(path, target, &again)) {
      return Fail(path + ": cannot set the modification time to " +
                  FormatDateTime(target) + ": " +
                  (again.ok() ? std::string("it reads back otherwise")
                              : DescribeError(again.number())));
    }
  }
  if (!s.ok()) {
    return Fail(path + ": cannot set the modification time: " +
                DescribeError(s.number()));
  }

  if (repaired) {
    out_ << "moved by " << ShiftText(settable[0]) << ": modification time "
         << FormatDateTime(present) << " set back to " << FormatDateTime(target)
         << "\nintact\n";
    return kOk;
  }
  out_ << "not repaired: ";
  if (matches.empty()) {
    out_ << "no time whole quarter hours away from " << FormatDateTime(present)
         << ", up to 26 hours\neither way, matches the check file: the "
            "bytes differ, or the time moved otherwise";
  } else if (settable.empty()) {
    out_ << "the matching time "
         << FormatDateTime(AddMinutes(present, -matches[0]))
         << (matches.size() > 1 ? " and others do" : " does")
         << " not exist in local time here (the\n"
            "clocks skip it)";
  } else {
    out_ << settable.size() << " times match the check file (";
    for (size_t i = 0; i < settable.size(); ++i) {
      out_ << (i == 0 ? "" : ", ")
           << FormatDateTime(AddMinutes(present, -settable[i]));
    }
    out_ << "):\nthe database passes its check at each, and which one it "
            "was made at cannot be told";
  }
  out_ << "; nothing was changed\n";
  return kDamaged;
}

}  // namespace quil::sigtool
