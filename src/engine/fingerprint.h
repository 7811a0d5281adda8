// The file fingerprint: the bytes of a stretch of a file, cut into blocks
// of 1024, each block's weighted sum sum((byte + 1) * weight) with bit 28
// set, written as eight upper-case hexadecimal digits, in file order.

#ifndef QUIL_ENGINE_FINGERPRINT_H_
#define QUIL_ENGINE_FINGERPRINT_H_

#include <functional>
#include <optional>
#include <string>

#include "base/env.h"
#include "engine/stretch_reader.h"
#include "engine/work_record.h"
#include "sigdb/signature.h"

namespace quil {

// Receives one log line.
using LogLineFn = std::function<void(const std::string& line)>;

inline constexpr int32_t kFingerprintBlock = 1024;
inline constexpr char kFingerprintError[] = "[error]";

// The stretch that `sig` chooses in a file of `length` bytes. An EndPos of
// 0 stands for length + 1 while this file is read; the signature keeps its
// 0. False when the reading would go past the end of the file (a start
// more than one byte beyond it) or length + 1 does not fit (length
// 2^31 - 1): only the byte-by-byte reading reproduces those.
bool SignatureStretch(const SignatureRecord& sig, int32_t length,
                      Stretch* stretch);

// The number of groups of a fingerprint of `stretch`.
int32_t StretchGroups(const Stretch& stretch);

// The fingerprint of the file `xfil` for the signature `sig`.
//
// Reading starts at byte max(sig.StartPos, 1) and stops before a byte when
// the read position equals sig.EndPos or the file's length. An EndPos of 0
// means the end of this file: it stands for the file's length + 1 in this
// call only, and `sig` is never changed, so that no file's verdict depends
// on the files read before it. The computation's state lives in `work`
// (ByteBuffer, Weight, BlockSum, FileLength).
//
// Any failure (open, length, a read, a position past 32 bits, a length
// whose end cannot be told in 32 bits) gives "[error]" and one line through
// `log`: the path, a TAB and the error's text. A read past the end of a file
// that is shorter than its length is no failure: it adds the byte read before
// it again.
//
// The bytes are read in large pieces; a file that fails a read or turns
// out shorter than its length is read again byte by byte, as
// FingerprintByBytes does, so that every line and sum stays the same.
// `identity`, when given, receives the identity of the file read (nullopt
// when it cannot be opened or told).
std::string Fingerprint(Env& env, const std::string& xfil,
                        const SignatureRecord& sig, WorkRecord& work,
                        const LogLineFn& log,
                        std::optional<FileIdentity>* identity = nullptr);

// The same, read one byte at a time through a buffer: the straightforward
// reading that the fast one must equal.
std::string FingerprintByBytes(Env& env, const std::string& xfil,
                               const SignatureRecord& sig, WorkRecord& work,
                               const LogLineFn& log,
                               std::optional<FileIdentity>* identity = nullptr);

}  // namespace quil

#endif  // QUIL_ENGINE_FINGERPRINT_H_
