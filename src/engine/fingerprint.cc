#include "engine/fingerprint.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/block_sum.h"
#include "engine/error_text.h"

namespace quil {

namespace {

// Reads a file byte by byte through a buffer, keeping the 0-based offset of
// the next byte, which is also the 1-based position of the last byte read.
class ByteReader {
 public:
  explicit ByteReader(ReadableFile& file)
      : file_(file), buffer_(new uint8_t[kBufferSize]) {}

  int64_t position() const { return position_; }
  bool end_met() const { return end_met_; }

  // Places the reader so that the next byte read is at offset `offset`.
  void Place(int64_t offset) { position_ = offset; }

  // Reads the next byte into `*byte`. Every call advances the position by
  // one, also a read that fails or finds the end of the file (`*got` false),
  // so a damaged file cannot stall the reading.
  Status ReadByte(uint8_t* byte, bool* got) {
    *got = false;
    const int64_t at = position_++;
    if (at >= buffer_start_ && at < buffer_start_ + buffer_length_) {
      *byte = buffer_[at - buffer_start_];
      *got = true;
      return Status::Ok();
    }
    if (end_offset_ >= 0 && at >= end_offset_) {
      end_met_ = true;
      return Status::Ok();
    }
    buffer_length_ = 0;
    if (file_offset_ != at) {
      const Status s = file_.Seek(at);
      if (!s.ok()) {
        file_offset_ = -1;
        return s;
      }
    }
    size_t n = 0;
    const Status s = file_.Read(buffer_.get(), kBufferSize, &n);
    if (!s.ok()) {
      file_offset_ = -1;
      return s;
    }
    file_offset_ = at + static_cast<int64_t>(n);
    if (n == 0) {
      end_offset_ = at;
      end_met_ = true;
      return Status::Ok();
    }
    buffer_start_ = at;
    buffer_length_ = static_cast<int64_t>(n);
    *byte = buffer_[0];
    *got = true;
    return Status::Ok();
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  ReadableFile& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t buffer_start_ = 0;
  int64_t buffer_length_ = 0;
  int64_t position_ = 0;
  int64_t file_offset_ = 0;
  int64_t end_offset_ = -1;
  bool end_met_ = false;
};

}  // namespace

std::string FingerprintByBytes(Env& env, const std::string& xfil,
                               const SignatureRecord& sig, WorkRecord& work,
                               const LogLineFn& log,
                               std::optional<FileIdentity>* identity) {
  if (identity != nullptr) identity->reset();
  const auto log_error = [&](int16_t number) {
    log(LogName(xfil) + "\t" + ErrorText(number));
  };

  work.Weight = 0;
  work.BlockSum = 0;
  work.ByteBuffer = ' ';
  std::string result;

  std::unique_ptr<ReadableFile> file;
  const Status opened = env.OpenReadable(xfil, &file);
  if (!opened.ok()) {
    log_error(opened.number());
    return kFingerprintError;
  }
  if (identity != nullptr) {
    FileIdentity id;
    if (file->Identity(&id).ok()) *identity = id;
  }
  ByteReader reader(*file);
  if (sig.StartPos > 0) reader.Place(static_cast<int64_t>(sig.StartPos) - 1);

  // The length as a 32-bit size; a file of 2 GiB or more overflows.
  int64_t raw_length = 0;
  Status length_status = file->Length(&raw_length);
  if (length_status.ok() && raw_length > std::numeric_limits<int32_t>::max()) {
    length_status = Status::Error(err::kOverflow);
  }
  // A failed step ends the fingerprint: the text of a partial reading is
  // no fingerprint, and compared it could match a signature by chance.
  if (!length_status.ok()) {
    log_error(length_status.number());
    return kFingerprintError;
  }
  const int32_t length = static_cast<int32_t>(raw_length);
  // An EndPos of 0 is this file's end, for this file alone.
  int32_t end_pos = sig.EndPos;
  if (end_pos == 0) {
    if (length == std::numeric_limits<int32_t>::max()) {
      log_error(err::kOverflow);
      return kFingerprintError;
    }
    end_pos = length + 1;
  }
  work.FileLength = length;

  bool failed = false;
  // A position that no longer fits 32 bits fails the test.
  const auto stop = [&]() {
    const int64_t p = reader.position();
    if (p > std::numeric_limits<int32_t>::max()) {
      log_error(err::kOverflow);
      failed = true;
      return true;
    }
    return p == end_pos || p == work.FileLength;
  };

  for (;;) {
    work.BlockSum = 0;
    for (work.Weight = 1; work.Weight <= kFingerprintBlock; ++work.Weight) {
      if (stop()) break;
      uint8_t b = 0;
      bool got = false;
      const Status s = reader.ReadByte(&b, &got);
      if (!s.ok()) {
        log_error(s.number());
        failed = true;
        break;
      }
      if (got) work.ByteBuffer = static_cast<char>(b);
      // At most 256 * (1 + ... + 1024), far below 2^31.
      work.BlockSum +=
          (static_cast<uint8_t>(work.ByteBuffer) + 1) * work.Weight;
    }
    if (failed) return kFingerprintError;
    work.BlockSum |= kBlockMark;
    result += HexText(work.BlockSum);
    if (stop() || reader.end_met()) break;
  }
  if (failed) return kFingerprintError;
  return result;
}

bool SignatureStretch(const SignatureRecord& sig, int32_t length,
                      Stretch* stretch) {
  if (sig.EndPos == 0 && length == std::numeric_limits<int32_t>::max()) {
    return false;
  }
  const int64_t start = sig.StartPos > 0 ? int64_t{sig.StartPos} - 1 : 0;
  if (start > length) return false;
  const int32_t end_pos = sig.EndPos == 0 ? length + 1 : sig.EndPos;
  // The stop test is an equality: an EndPos below the start never fires,
  // and the end of the file stops the reading.
  int64_t stop = length;
  if (end_pos >= start && end_pos < stop) stop = end_pos;
  *stretch = Stretch{};
  stretch->next = start;
  stretch->stop = stop;
  return true;
}

int32_t StretchGroups(const Stretch& stretch) {
  const int64_t n = stretch.stop - stretch.next;
  if (n <= 0) return 1;
  return static_cast<int32_t>((n + kBlockLength - 1) / kBlockLength);
}

namespace {

class DigitsSink final : public GroupSink {
 public:
  explicit DigitsSink(std::string& text) : text_(text) {}

  bool Group(size_t, int32_t group) override {
    char digits[8];
    GroupDigits(group, digits);
    text_.append(digits, sizeof digits);
    return true;
  }
  bool Enough() override { return false; }

 private:
  std::string& text_;
};

}  // namespace

std::string Fingerprint(Env& env, const std::string& xfil,
                        const SignatureRecord& sig, WorkRecord& work,
                        const LogLineFn& log,
                        std::optional<FileIdentity>* identity) {
  std::unique_ptr<ReadableFile> file;
  FileIdentity id;
  Stretch stretch;
  if (env.OpenReadable(xfil, &file).ok() && file->Identity(&id).ok() &&
      id.size >= 0 && id.size <= std::numeric_limits<int32_t>::max() &&
      SignatureStretch(sig, static_cast<int32_t>(id.size), &stretch)) {
    std::string result;
    result.reserve(static_cast<size_t>(StretchGroups(stretch)) * 8);
    DigitsSink sink(result);
    StretchReader reader;
    if (reader.Read(*file, std::span<Stretch>(&stretch, 1), sink)) {
      work.FileLength = static_cast<int32_t>(id.size);
      if (identity != nullptr) *identity = id;
      return result;
    }
  }
  // A file that cannot be opened or is not as it said, or a stretch the
  // pieces cannot reproduce: the plain reading gives its lines.
  file.reset();
  return FingerprintByBytes(env, xfil, sig, work, log, identity);
}

}  // namespace quil
