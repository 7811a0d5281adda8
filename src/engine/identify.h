// Identification of one file against the whole signature table.

#ifndef QUIL_ENGINE_IDENTIFY_H_
#define QUIL_ENGINE_IDENTIFY_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/env.h"
#include "engine/scan_window.h"
#include "engine/work_record.h"
#include "sigdb/signature.h"

namespace quil {

// Applies the chosen action to the identified file `xfil`, whose name (and
// tolerance mark) is in `WorkText`. Returns whether identification's
// result stays true.
using ActionFn =
    std::function<bool(const std::string& xfil, std::string& WorkText)>;

// What identification reuses from file to file, so that it allocates
// nothing per file: the read buffer and the list of admitted signatures.
class IdentifyScratch {
 public:
  IdentifyScratch();
  ~IdentifyScratch();
  IdentifyScratch(const IdentifyScratch&) = delete;
  IdentifyScratch& operator=(const IdentifyScratch&) = delete;

  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

// What identification reads and writes of the main window's state. The
// references must outlive the call.
struct IdentifyContext {
  Env& env;
  ScanWindow& window;
  SignatureTable& Signatures;
  int16_t LastSignatureIndex;
  WorkRecord& work;
  int16_t& FoundCount;
  int16_t tolerance;
  bool LogClean;
  ActionFn act;
  // Reused from call to call when given; else each call makes its own.
  IdentifyScratch* scratch = nullptr;
};

// One file as identification reaches it: its length, and the file open at
// its start.
class FileSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  virtual ~FileSource() = default;

  virtual Status Length(int64_t* length) = 0;
  virtual Status Open(std::unique_ptr<ReadableFile>* file) = 0;
};

// The file `path` of `env`.
class PathSource final : public FileSource {
 public:
  PathSource(Env& env, std::string path);
  Status Length(int64_t* length) override;
  Status Open(std::unique_ptr<ReadableFile>* file) override;

 private:
  Env& env_;
  const std::string path_;
};

// What the one pass over a file gave, made before the file's turn (on
// another thread) and used by IdentifyFileRead in its turn.
struct FileReading {
  enum class Outcome { kClean, kHit, kReadEachSignature };
  Outcome outcome = Outcome::kReadEachSignature;
  // What it was read for: a reading for another table or tolerance is no
  // answer.
  const SignatureTable* table = nullptr;
  int16_t last = -1;
  int16_t tolerance = 0;
  // The winner of a hit, the file read and what the work record receives.
  int16_t winner = -1;
  bool exact = true;
  std::optional<FileIdentity> identified;
  bool decided = false;
  int32_t file_length = 0;
  int16_t sig_index = 0;
  std::optional<int32_t> difference;
  // What the reading raised (a file that vanished), raised again in the
  // file's turn.
  std::exception_ptr error;
};

// The one pass of IdentifyFile over `source` for the signatures 0..`last`
// of `table` under `tolerance`. Uses `source`, `scratch` and `table` alone
// (read only), so it may run on another thread while the scan goes on.
FileReading ReadFileAhead(FileSource& source, const SignatureTable& table,
                          int16_t last, int16_t tolerance,
                          IdentifyScratch& scratch);

// Tries the signatures in table order on `xfil`: a signature is tried only
// when the file's size lies in its window, then its fingerprint must match
// the checksum within the tolerance. The first match is logged ("path TAB
// identified as NAME"), counted and handed to the action. Returns true when
// the file was identified and the action did something to it.
//
// Returns false at once, showing nothing, while no scan runs. Yields to
// the window once per file, before any work. A failure to take the file's
// length (a file that vanished) is raised as a RunTimeError to the caller.
// Before the action runs, `work.Identified` holds the identity of the file
// that was read, so that a remedy can tell whether it is still the same.
//
// A file is admitted by a signature when its size lies in the window and
// it holds the signature's first byte. An exact match wins over one within
// the tolerance, each in table order; any match that is not exact is
// marked " (within tolerance)". The verdict depends on the file and the
// table alone: nothing of one file's reading is kept for the next.
//
// The file is opened once and each of its bytes read at most once, however
// many signatures admit it, and the reading stops as soon as no admitted
// signature can change the verdict any more. The lines, the count and the
// action are what a full reading for each signature in turn gives; a file
// that fails to open or read, or is not as long as it said, is identified
// that way instead, for the lines it gives.
bool IdentifyFile(IdentifyContext& ctx, const std::string& xfil);

// The same with the pass made beforehand by ReadFileAhead for this file:
// the same lines, count and action as IdentifyFile for the file as it was
// read. A reading made for another table or tolerance is made again.
bool IdentifyFileRead(IdentifyContext& ctx, const std::string& xfil,
                      const FileReading& reading);

// The same for a file whose name `xfil` no longer leads to it (a running
// program whose file was deleted): its bytes, length and identity are read
// through `source`, while every line, the status and the action name
// `xfil`.
bool IdentifyDeletedFile(IdentifyContext& ctx, const std::string& xfil,
                         const std::string& source);

// The same with the straightforward reading: every admitted signature
// fingerprints the whole stretch anew, byte by byte.
bool IdentifyFileByFullReading(IdentifyContext& ctx, const std::string& xfil);

}  // namespace quil

#endif  // QUIL_ENGINE_IDENTIFY_H_
