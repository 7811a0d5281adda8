// Reads the stretches that several signatures choose from one open file in
// a single pass: each byte at most once, in file order, through one buffer
// that lives as long as the reader.

#ifndef QUIL_ENGINE_STRETCH_READER_H_
#define QUIL_ENGINE_STRETCH_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/env.h"

namespace quil {

// The bytes from offset `next` up to `stop` (0-based, `stop` excluded),
// cut into blocks of 1024 from `next` on.
struct Stretch {
  int64_t next = 0;
  int64_t stop = 0;
  // The unmarked sum of the block begun and the bytes in it.
  int32_t block_sum = 0;
  int32_t block_fill = 0;
  bool wanted = true;
};

// Receives the groups as they complete.
class GroupSink {
 public:
  GroupSink() = default;
  GroupSink(const GroupSink&) = delete;
  GroupSink& operator=(const GroupSink&) = delete;
  virtual ~GroupSink() = default;

  // The next group (a marked block sum) of stretch `i`; false when that
  // stretch needs no more.
  virtual bool Group(size_t i, int32_t group) = 0;
  // True when no further group of any stretch can change the outcome.
  virtual bool Enough() = 0;
};

class StretchReader {
 public:
  StretchReader();
  StretchReader(const StretchReader&) = delete;
  StretchReader& operator=(const StretchReader&) = delete;

  // Feeds every wanted stretch's groups to `sink`, reading `file` from
  // offset 0 (where a newly opened file stands) forwards. An empty stretch
  // gives the one group of nothing read. Stops as soon as the sink has
  // enough. Returns false when a read failed or the file ended before a
  // stretch did (it is shorter than the length it gave); the sink has then
  // seen only part of the groups.
  bool Read(ReadableFile& file, std::span<Stretch> stretches, GroupSink& sink);

 private:
  static constexpr size_t kFirstRead = 4 * 1024;
  // Large enough for few calls, small enough that the buffer and the
  // kernel's copy of the page-cache pages both stay in a core's L2 (as
  // cat's 128 KiB); one per worker when reading ahead.
  static constexpr size_t kBufferSize = 128 * 1024;

  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace quil

#endif  // QUIL_ENGINE_STRETCH_READER_H_
