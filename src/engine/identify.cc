#include "engine/identify.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/block_sum.h"
#include "engine/explain.h"
#include "engine/fingerprint.h"
#include "engine/matching.h"
#include "engine/stretch_reader.h"

namespace quil {

namespace {

int32_t SizeByPath(Env& env, const std::string& xfil) {
  int64_t length = 0;
  env.FileLength(xfil, &length).ThrowIfError();
  return ToInt32(length);
}

// A signature whose size window admits the file, while its groups are
// compared as they are read.
struct Candidate {
  enum class State { kOpen, kMatched, kFailed };

  int16_t index = 0;
  int32_t groups = 0;
  // The longer of the fingerprint's and the checksum's lengths.
  int32_t longer = 0;
  int32_t compared = 0;
  // Differing characters so far, and the most the tolerance admits.
  int32_t differing = 0;
  int32_t most_differing = 0;
  State state = State::kOpen;
};

}  // namespace

struct IdentifyScratch::Parts {
  StretchReader reader;
  std::vector<Candidate> candidates;
  std::vector<Stretch> stretches;
};

IdentifyScratch::IdentifyScratch() : parts_(std::make_unique<Parts>()) {}
IdentifyScratch::~IdentifyScratch() = default;

namespace {

// The most differing characters a fingerprint of `length` characters may
// have and still match under `tolerance`: the percentage grows with the
// count, so the answer lies next to tolerance percent of the length.
int32_t MostDiffering(int32_t length, int16_t tolerance) {
  int32_t d = static_cast<int32_t>(int64_t{length} * tolerance / 100);
  while (d < length && DieProzent(d + 1, length) <= tolerance) ++d;
  while (d > 0 && DieProzent(d, length) > tolerance) --d;
  return d;
}

constexpr int kUndecided = -2;

// Which candidate wins: the first exact match in table order, else the
// first match within the tolerance; -1 when none matches, kUndecided while
// a candidate still open could change that. A near match never hides an
// exact one further down the table.
int Decide(const std::vector<Candidate>& candidates) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.state == Candidate::State::kOpen) return kUndecided;
    if (c.state == Candidate::State::kMatched && c.differing == 0) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].state == Candidate::State::kMatched) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Compares each candidate's groups with its checksum as they complete.
class MatchSink final : public GroupSink {
 public:
  MatchSink(const SignatureTable& signatures,
            std::vector<Candidate>& candidates, int16_t tolerance)
      : signatures_(signatures),
        candidates_(candidates),
        tolerance_(tolerance) {}

  bool Group(size_t i, int32_t group) override {
    Candidate& c = candidates_[i];
    if (c.state != Candidate::State::kOpen) return false;
    const std::string& checksum = SignatureAt(signatures_, c.index).Checksum;
    char digits[8];
    GroupDigits(group, digits);
    const size_t at = static_cast<size_t>(c.compared) * 8;
    ++c.compared;
    if (tolerance_ == 0) {
      // The lengths agree, or the candidate had failed before any reading.
      if (std::memcmp(digits, checksum.data() + at, 8) != 0) {
        c.state = Candidate::State::kFailed;
        return false;
      }
    } else {
      // Places past the checksum's end were counted beforehand.
      for (size_t k = 0; k < 8 && at + k < checksum.size(); ++k) {
        if (digits[k] != checksum[at + k]) ++c.differing;
      }
      if (c.differing > c.most_differing) {
        c.state = Candidate::State::kFailed;
        return false;
      }
    }
    if (c.compared == c.groups) {
      c.state = Candidate::State::kMatched;
      return false;
    }
    return true;
  }

  bool Enough() override { return Decide(candidates_) != kUndecided; }

 private:
  const SignatureTable& signatures_;
  std::vector<Candidate>& candidates_;
  const int16_t tolerance_;
};

// The signature, its size window as this scan uses it, and how the file's
// fingerprint compares with its checksum; a near match is fingerprinted
// again to tell.
std::string WhyIdentified(IdentifyContext& ctx, const std::string& xfil,
                          const SignatureRecord& sig, bool exact) {
  std::string fingerprint = sig.Checksum;
  if (!exact) {
    WorkRecord scratch;
    fingerprint =
        Fingerprint(ctx.env, xfil, sig, scratch, [](const std::string&) {});
  }
  return "signature " + TrimTrailingBlanks(sig.MalwareName) + ", size window " +
         SizeWindowText(sig) + ", " +
         ComparisonText(
             CompareFingerprint(fingerprint, sig.Checksum, ctx.tolerance),
             ctx.tolerance);
}

// The end of a match: the hit line, the count and the action.
// `exact`: the fingerprint equals the checksum; any other match is marked,
// also one whose percentage rounds to 0.
bool Hit(IdentifyContext& ctx, const std::string& xfil,
         const SignatureRecord& sig, bool exact,
         const std::optional<FileIdentity>& identified) {
  WorkRecord& w = ctx.work;
  w.WorkText = TrimTrailingBlanks(sig.MalwareName);
  if (!exact) w.WorkText += " (within tolerance)";
  ctx.window.AddLog(LogName(ctx.window.ShownPath(xfil)) + "\tidentified as " +
                    w.WorkText);
  if (ctx.window.WantsExplanations()) {
    ctx.window.Explain(xfil, WhyIdentified(ctx, xfil, sig, exact));
  }
  ctx.FoundCount = CheckedAdd16(ctx.FoundCount, 1);
  if (ActionJournal* journal = ctx.window.Journal()) {
    journal->signature = sig;
    journal->exact = exact;
  }
  ctx.window.HitFound(xfil, TrimTrailingBlanks(sig.MalwareName), exact);
  // Also when the action step fails: the error line that follows is the
  // file's, not its outcome.
  struct ActionEnd {
    ScanWindow& window;
    ~ActionEnd() { window.HitDone(); }
  } action_end{ctx.window};
  w.Identified = identified;
  const bool result = ctx.act(xfil, w.WorkText);
  w.Identified.reset();
  return result;
}

// The yield and the checks every identification starts with; false when
// no scan runs.
bool Begin(IdentifyContext& ctx, const std::string& xfil) {
  if (!ctx.window.IsScanning()) return false;
  ctx.window.SetStatus(xfil);
  ctx.window.DoEvents();
  return true;
}

// Every admitted signature fingerprints the file anew, in table order; the
// first exact match wins at once, else the first within the tolerance once
// every admitted signature has been tried. Whether the file was identified
// and the action did something to it.
bool ReadEachSignature(IdentifyContext& ctx, const std::string& xfil) {
  WorkRecord& w = ctx.work;
  const auto log = [&ctx](const std::string& line) { ctx.window.AddLog(line); };
  // The first match within the tolerance, kept while an exact one may
  // still come.
  int16_t near = -1;
  int32_t near_difference = 0;
  std::optional<FileIdentity> near_identity;
  for (w.SigIndex = 0; w.SigIndex <= ctx.LastSignatureIndex; ++w.SigIndex) {
    const SignatureRecord& sig = SignatureAt(ctx.Signatures, w.SigIndex);
    if (!Admits(sig, SizeByPath(ctx.env, xfil))) continue;

    std::optional<FileIdentity> identity;
    w.WorkText = FingerprintByBytes(ctx.env, xfil, sig, w, log, &identity);
    if (w.WorkText == sig.Checksum) {
      if (ctx.tolerance > 0) w.Difference = 0;
      return Hit(ctx, xfil, sig, /*exact=*/true, identity);
    }
    if (w.WorkText == kFingerprintError) {
      // A file that failed after a near match is still that match.
      if (near >= 0) break;
      // Not examined: its error line is its only line, never a clean one.
      ctx.window.NotExamined();
      return false;
    }
    int32_t difference = 0;
    if (near < 0 && ctx.tolerance > 0 &&
        ToleranceMatch(w.WorkText, sig.Checksum, ctx.tolerance, &difference)) {
      near = w.SigIndex;
      near_difference = difference;
      near_identity = identity;
    }
  }
  if (near < 0) {
    if (ctx.LogClean) ctx.window.AddLog(LogName(ctx.window.ShownPath(xfil)));
    return false;
  }
  w.SigIndex = near;
  w.Difference = near_difference;
  return Hit(ctx, xfil, SignatureAt(ctx.Signatures, near), /*exact=*/false,
             near_identity);
}

using Outcome = FileReading::Outcome;

// One open and one pass over the file for all admitted signatures. Changes
// nothing but `parts` and its answer; kReadEachSignature asks for the
// straightforward reading instead.
void ReadOnce(FileSource& source, const SignatureTable& table, int16_t last,
              int16_t tolerance, IdentifyScratch::Parts& parts,
              FileReading* r) {
  std::vector<Candidate>& candidates = parts.candidates;
  std::vector<Stretch>& stretches = parts.stretches;
  candidates.clear();
  stretches.clear();
  r->outcome = Outcome::kReadEachSignature;

  // Where every signature admits every size, the size is no reason to
  // leave a file unopened, and the open file's own gives it: the look at
  // the name that would take it first is saved. A failed open is read
  // again in the file's turn, as when the look came first.
  // Every signature is looked at for every file: straight from the table,
  // its bound checked once (SignatureAt raises past it, as each look did).
  if (last >= 0) SignatureAt(table, last);
  const SignatureRecord* const sigs = table.data();
  bool sized_by_name = last < 0;
  for (int32_t i = 0; i <= last && !sized_by_name; ++i) {
    sized_by_name = !AdmitsEverySize(sigs[i]);
  }
  std::unique_ptr<ReadableFile> file;
  FileIdentity id;
  int32_t size = 0;
  if (sized_by_name) {
    int64_t raw_size = 0;
    source.Length(&raw_size).ThrowIfError();
    size = ToInt32(raw_size);
  } else {
    if (!source.Open(&file).ok() || !file->Identity(&id).ok()) return;
    size = ToInt32(id.size);
  }
  for (int32_t i = 0; i <= last; ++i) {
    if (!Admits(sigs[i], size)) continue;
    Candidate c;
    c.index = static_cast<int16_t>(i);
    candidates.push_back(c);
  }
  if (candidates.empty()) {
    r->outcome = Outcome::kClean;
    return;
  }

  if (file == nullptr) {
    if (!source.Open(&file).ok()) return;
    if (!file->Identity(&id).ok()) return;
  }
  if (id.size < 0 || id.size > std::numeric_limits<int32_t>::max()) return;
  const int32_t length = static_cast<int32_t>(id.size);

  for (Candidate& c : candidates) {
    const SignatureRecord& sig = SignatureAt(table, c.index);
    Stretch s;
    if (!SignatureStretch(sig, length, &s)) return;
    c.groups = StretchGroups(s);
    const int64_t digits = int64_t{c.groups} * 8;
    const int64_t checksum_length = static_cast<int64_t>(sig.Checksum.size());
    if (tolerance == 0) {
      // Texts of different lengths are never equal: nothing to read.
      if (digits != checksum_length) c.state = Candidate::State::kFailed;
    } else if (std::max(digits, checksum_length) >
               std::numeric_limits<int32_t>::max()) {
      return;
    } else {
      // The places that only the longer text reaches all differ.
      c.longer = static_cast<int32_t>(std::max(digits, checksum_length));
      c.most_differing = MostDiffering(c.longer, tolerance);
      c.differing = static_cast<int32_t>(digits > checksum_length
                                             ? digits - checksum_length
                                             : checksum_length - digits);
      if (c.differing > c.most_differing) c.state = Candidate::State::kFailed;
    }
    s.wanted = c.state == Candidate::State::kOpen;
    stretches.push_back(s);
  }

  MatchSink sink(table, candidates, tolerance);
  if (!parts.reader.Read(*file, stretches, sink)) return;
  file.reset();

  const int won_at = Decide(candidates);
  if (won_at == kUndecided) return;
  r->decided = true;
  r->file_length = length;
  if (won_at < 0) {
    r->sig_index = static_cast<int16_t>(last + 1);
    r->outcome = Outcome::kClean;
    return;
  }
  const Candidate& won = candidates[static_cast<size_t>(won_at)];
  r->sig_index = won.index;
  if (tolerance > 0) {
    r->difference =
        won.differing == 0 ? 0 : DieProzent(won.differing, won.longer);
  }
  r->winner = won.index;
  r->exact = won.differing == 0;
  r->identified = id;
  r->outcome = Outcome::kHit;
}

// The end of IdentifyFile once the file was read: what the reading raised
// is raised here, in the file's turn, and everything else follows from it.
bool Conclude(IdentifyContext& ctx, const std::string& xfil,
              const FileReading& r) {
  if (r.error) std::rethrow_exception(r.error);
  if (r.decided) {
    ctx.work.FileLength = r.file_length;
    ctx.work.SigIndex = r.sig_index;
    if (r.difference) ctx.work.Difference = *r.difference;
  }
  switch (r.outcome) {
    case Outcome::kClean:
      if (ctx.LogClean) ctx.window.AddLog(LogName(ctx.window.ShownPath(xfil)));
      return false;
    case Outcome::kHit:
      return Hit(ctx, xfil, SignatureAt(ctx.Signatures, r.winner), r.exact,
                 r.identified);
    case Outcome::kReadEachSignature:
      break;
  }
  return ReadEachSignature(ctx, xfil);
}

// Reads the one name `shown` through `source` and passes everything else
// on to `base`. Identification reads files by their names alone, so this
// lets it read a file under a name that no longer leads to it.
class ReadThroughEnv final : public EnvWrapper {
 public:
  // `base` must outlive this object.
  ReadThroughEnv(Env& base, const std::string& shown, const std::string& source)
      : EnvWrapper(base), shown_(shown), source_(source) {}

  Status FileLength(const std::string& path, int64_t* length) override {
    return target().FileLength(Read(path), length);
  }
  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    return target().ModifiedTime(Read(path), time);
  }
  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    return target().IdentityOf(Read(path), identity);
  }
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    return target().OpenReadable(Read(path), file);
  }

 private:
  const std::string& Read(const std::string& path) const {
    return path == shown_ ? source_ : path;
  }

  const std::string& shown_;
  const std::string& source_;
};

}  // namespace

PathSource::PathSource(Env& env, std::string path)
    : env_(env), path_(std::move(path)) {}

Status PathSource::Length(int64_t* length) {
  return env_.FileLength(path_, length);
}

Status PathSource::Open(std::unique_ptr<ReadableFile>* file) {
  return env_.OpenReadable(path_, file);
}

FileReading ReadFileAhead(FileSource& source, const SignatureTable& table,
                          int16_t last, int16_t tolerance,
                          IdentifyScratch& scratch) {
  FileReading r;
  r.table = &table;
  r.last = last;
  r.tolerance = tolerance;
  try {
    ReadOnce(source, table, last, tolerance, scratch.parts(), &r);
  } catch (...) {
    r.error = std::current_exception();
  }
  return r;
}

bool IdentifyFile(IdentifyContext& ctx, const std::string& xfil) {
  if (!Begin(ctx, xfil)) return false;
  if (ctx.LastSignatureIndex < 0) {
    if (ctx.LogClean) ctx.window.AddLog(LogName(ctx.window.ShownPath(xfil)));
    return false;
  }
  std::unique_ptr<IdentifyScratch> own;
  IdentifyScratch* scratch = ctx.scratch;
  if (scratch == nullptr) {
    own = std::make_unique<IdentifyScratch>();
    scratch = own.get();
  }
  PathSource source(ctx.env, xfil);
  return Conclude(ctx, xfil,
                  ReadFileAhead(source, ctx.Signatures, ctx.LastSignatureIndex,
                                ctx.tolerance, *scratch));
}

bool IdentifyFileRead(IdentifyContext& ctx, const std::string& xfil,
                      const FileReading& reading) {
  if (reading.table != &ctx.Signatures ||
      reading.last != ctx.LastSignatureIndex ||
      reading.tolerance != ctx.tolerance) {
    return IdentifyFile(ctx, xfil);
  }
  if (!Begin(ctx, xfil)) return false;
  if (ctx.LastSignatureIndex < 0) {
    if (ctx.LogClean) ctx.window.AddLog(LogName(ctx.window.ShownPath(xfil)));
    return false;
  }
  return Conclude(ctx, xfil, reading);
}

bool IdentifyDeletedFile(IdentifyContext& ctx, const std::string& xfil,
                         const std::string& source) {
  ReadThroughEnv env(ctx.env, xfil, source);
  IdentifyContext through{
      env,      ctx.window,     ctx.Signatures, ctx.LastSignatureIndex,
      ctx.work, ctx.FoundCount, ctx.tolerance,  ctx.LogClean,
      ctx.act,  ctx.scratch};
  return IdentifyFile(through, xfil);
}

bool IdentifyFileByFullReading(IdentifyContext& ctx, const std::string& xfil) {
  if (!Begin(ctx, xfil)) return false;
  return ReadEachSignature(ctx, xfil);
}

}  // namespace quil
