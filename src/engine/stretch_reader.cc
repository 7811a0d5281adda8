/*
 * Turns the chosen byte ranges of one file into marked block sums, reading forwards and handing
 * each sum to the sink as it completes. Each round reads from the lowest offset still wanted, then
 * Consume gives the buffer to the stretches that go on inside it, so overlapping stretches share
 * one read. A stretch's progress lives in its own fields, which lets a block span two rounds.
 */
#include "engine/stretch_reader.h"

#include <algorithm>
#include <limits>

#include "engine/block_sum.h"

namespace quil {

namespace {

// Adds the buffered bytes that stretch `s` wants, from `data` (which holds
// the file from offset `from` to `to`), completing groups on the way.
void Consume(Stretch& s, size_t i, const uint8_t* data, int64_t from,
             int64_t to, GroupSink& sink) {
  const uint8_t* p = data + (s.next - from);
  int64_t left = std::min(s.stop, to) - s.next;
  while (left > 0) {
    const int32_t take = static_cast<int32_t>(
        std::min<int64_t>(left, kBlockLength - s.block_fill));
    // A block that a buffer boundary cut goes on with higher weights:
    // sum((b + 1) * (fill + j + 1)) = weighted + fill * sum(b + 1).
    s.block_sum += WeightedBlockSum(p, take);
    // With 1000 bytes of the block already summed, the next byte b must weigh 1001, not 1, so 1000
    // * (b + 1) is added.
    if (s.block_fill > 0) s.block_sum += s.block_fill * PlainBlockSum(p, take);
    s.block_fill += take;
    s.next += take;
    p += take;
    left -= take;
    if (s.block_fill == kBlockLength) {
      const int32_t group = s.block_sum | kBlockMark;
      s.block_sum = 0;
      s.block_fill = 0;
      if (!sink.Group(i, group)) {
        s.wanted = false;
        return;
      }
    }
  }
  if (s.next == s.stop) {
    s.wanted = false;
    // A last, shorter block still gives a group: 2500 bytes make blocks of 1024, 1024 and 452,
    // while 2048 bytes leave nothing over here.
    if (s.block_fill > 0) sink.Group(i, s.block_sum | kBlockMark);
  }
}

}  // namespace

StretchReader::StretchReader() : buffer_(new uint8_t[kBufferSize]) {}

bool StretchReader::Read(ReadableFile& file, std::span<Stretch> stretches,
                         GroupSink& sink) {
  for (size_t i = 0; i < stretches.size(); ++i) {
    Stretch& s = stretches[i];
    if (s.wanted && s.next >= s.stop) {
      s.wanted = false;
      sink.Group(i, kBlockMark);
    }
  }
  int64_t offset = 0;
  size_t request = kFirstRead;
  for (;;) {
    if (sink.Enough()) return true;
    int64_t from = std::numeric_limits<int64_t>::max();
    int64_t until = 0;
    for (const Stretch& s : stretches) {
      if (!s.wanted) continue;
      from = std::min(from, s.next);
      until = std::max(until, s.stop);
    }
    if (until == 0) return true;

    const size_t want =
        static_cast<size_t>(std::min<int64_t>(until - from, request));
    // Skips a gap that no stretch wants; adjoining reads go on without a seek.
    if (offset != from) {
      offset = -1;
      if (!file.Seek(from).ok()) return false;
      offset = from;
    }
    size_t have = 0;
    while (have < want) {
      size_t got = 0;
      if (!file.Read(buffer_.get() + have, want - have, &got).ok()) {
        return false;
      }
      if (got == 0) return false;
      have += got;
    }
    offset += static_cast<int64_t>(have);
    const int64_t to = from + static_cast<int64_t>(have);
    for (size_t i = 0; i < stretches.size(); ++i) {
      Stretch& s = stretches[i];
      // A stretch that begins past this buffer waits for a later round.
      if (s.wanted && s.next >= from && s.next < to) {
        Consume(s, i, buffer_.get(), from, to, sink);
      }
    }
    request = std::min(request * 2, kBufferSize);
  }
}

}  // namespace quil
