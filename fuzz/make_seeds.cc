// Writes the seed corpus of the fuzz targets into fuzz/corpus/: databases
// and check files made the way quil-sigtool make makes them, from the
// shipped list and a few lists of our own, wrapped in each target's input
// layout. Run by hand after a layout change:
//   cmake --build build/fuzz --target quil-fuzz-seeds
//   build/fuzz/bin/quil-fuzz-seeds data/signatures.tsv fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/local_time.h"
#include "fuzz/fuzz_input.h"
#include "quil/build_config.h"
#include "sigdb/cipher.h"
#include "sigdb/integrity.h"
#include "sigdb/signature.h"
#include "sigdb/signature_list.h"

namespace {

namespace fz = quil::fuzz;

// Builds each seed in memory and writes it to OUT_DIR/target/name. List text becomes a database in
// MakeDatabase; ReaderInput, CheckInput and PrintInput then put the fields in front of it in the
// order in which the fuzz targets take them off, while the signature_list seeds are written raw. A
// database depends on the time it was made with, so the same time has to go into the input that
// wraps it. A failed write is remembered and the remaining seeds are still tried.
constexpr quil::LocalTime kShippedTime{2026, 12, 16, 12, 0, 0};
// The seconds are 59 so that the check target's step to the next second wraps: (59 + 1) % 60 gives
// 0.
constexpr quil::LocalTime kOtherTime{1999, 12, 31, 23, 59, 59};

// Three records with names, numbers and checksums at their limits; CR LF
// line ends and comments as a list edited on Windows has them.
constexpr char kEdgeList[] =
    "# made on Windows\r\n"
    "2026-12-16 with three records\r\n"
    "\r\n"
    "W32/Forty-Characters-Long-Name-For-Limit\t0\t2147483647\t1\t0\t"
    "100272FE\r\n"
    "W32/Largest\t2147483647\t2147483647\t2147483647\t2147483647\t"
    "1802000010000000\r\n"
    "# the end\r\n"
    "W32/Plus \xC9t\xE9\t+68\t0128\t1025\t2048\t100003FF\r\n";

// The record stops after five fields, where those of kEdgeList have six. It is written only as raw
// text, because MakeDatabase ends the program on a list that does not parse.
constexpr char kMalformedList[] =
    "2026-12-16\n"
    "W32/Short\t68\t128\t1\t68\n";

std::string MakeDatabase(std::string_view list_text, std::string_view password,
                         const quil::LocalTime& time) {
  quil::SignatureList list;
  std::string error;
  if (!quil::ParseSignatureList(list_text, &list, &error)) {
    std::fprintf(stderr, "a seed list is malformed: %s\n", error.c_str());
    std::exit(2);
  }
  // DecryptText is applied to the plain text here, and its result is what the database stores.
  // Password and time both enter it, so a reader needs the same pair.
  return quil::DatabaseFileBytes(quil::DecryptText(
      quil::BuildSignatureText(list), password, quil::HourStamp(time)));
}

std::string ReaderInput(uint8_t flags, const quil::LocalTime& time,
                        std::string_view password, std::string_view file) {
  std::string in(1, static_cast<char>(flags));
  fz::AppendTime(in, time);
  // Without this flag the password argument is dropped, since the target would take its bytes for
  // the start of the file.
  if (flags & fz::kReadOwnPassword) {
    // The length is a single byte, so a password may have at most 255 bytes.
    in.push_back(static_cast<char>(password.size()));
    in.append(password);
  }
  in.append(file);
  return in;
}

std::string CheckInput(uint8_t flags, const quil::LocalTime& time,
                       std::string_view database, std::string_view check_file) {
  std::string in(1, static_cast<char>(flags));
  fz::AppendTime(in, time);
  // Index and mask of the byte the target alters. It sets the mask's lowest bit, so 0x40 becomes
  // 0x41 and the change can never be zero.
  fz::AppendU16(in, 5);
  in.push_back(0x40);
  // The length field has 16 bits, so the database must stay below 65536 bytes; whatever follows
  // the counted bytes is read as the check file.
  fz::AppendU16(in, static_cast<uint16_t>(database.size()));
  in.append(database);
  in.append(check_file);
  return in;
}

// Writes neither the read limit nor the two fault bytes. A caller that sets kPrintShortReads or
// kPrintFaults passes an empty file and appends those bytes itself before the contents.
std::string PrintInput(uint8_t flags, int32_t start, int32_t end,
                       std::string_view file) {
  std::string in(1, static_cast<char>(flags));
  fz::AppendI32(in, start);
  fz::AppendI32(in, end);
  in.append(file);
  return in;
}

// Bytes that differ from block to block, like a small program.
std::string Sample(size_t length) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    // The first term repeats every 256 bytes, so without the second all blocks of 1024 would be
    // equal: byte 0 is 0, byte 1024 is 7.
    s[i] = static_cast<char>((i * 131 + (i >> 10) * 7) & 0xFF);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIST.tsv OUT_DIR\n", argv[0]);
    return 2;
  }
  std::unique_ptr<quil::Env> env = quil::NewNativeEnv();
  std::string shipped_list;
  if (!quil::ReadWholeFile(*env, argv[1], &shipped_list).ok()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string out = argv[2];
  bool failed = false;
  const auto write = [&](const std::string& target, const std::string& name,
                         std::string_view contents) {
    std::error_code ec;
    std::filesystem::create_directories(out + "/" + target, ec);
    const std::string path = out + "/" + target + "/" + name;
    if (ec || !quil::WriteWholeFile(*env, path, contents).ok()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      failed = true;
    }
  };

  const std::string builtin = QUIL_DEFAULT_DATABASE_PASSWORD;
  const std::string shipped = MakeDatabase(shipped_list, builtin, kShippedTime);
  const std::string edge = MakeDatabase(kEdgeList, builtin, kOtherTime);

  write("read_crypted", "shipped", ReaderInput(0, kShippedTime, "", shipped));
  write("read_crypted", "edge_records", ReaderInput(0, kOtherTime, "", edge));
  write("read_crypted", "own_password",
        ReaderInput(fz::kReadOwnPassword, kShippedTime, "secret",
                    MakeDatabase(shipped_list, "secret", kShippedTime)));
  // The password length byte is 0, while the database itself is made with the built-in password.
  write("read_crypted", "empty_variable",
        ReaderInput(fz::kReadOwnPassword | fz::kReadPasswordVariable,
                    kShippedTime, "", shipped));
  // The upper four bits hold 3, the choice of padded length.
  write("read_crypted", "padded",
        ReaderInput(fz::kReadPadFile | (3 << 4), kShippedTime, "", shipped));
  quil::SignatureList edge_list;
  std::string error;
  // The result can be ignored: MakeDatabase has already parsed the same list above and would have
  // ended the program.
  quil::ParseSignatureList(kEdgeList, &edge_list, &error);
  write("read_crypted", "plain_records",
        ReaderInput(fz::kReadEncipher, kShippedTime, "",
                    quil::BuildSignatureText(edge_list)));
  // A full table of the smallest records a list makes: one more record is
  // one too many.
  std::string full_table = std::string("full") + '\0';
  // Each record takes 19 bytes with its terminators, so 513 of them and the 5-byte heading make
  // 9752.
  for (int i = 0; i < 513; ++i) {
    for (const char* field : {"S", "0", "0", "0", "0", "10000000"}) {
      full_table += field;
      full_table.push_back('\0');
    }
  }
  write("read_crypted", "plain_full_table",
        ReaderInput(fz::kReadEncipher, kShippedTime, "", full_table));
  write(
      "read_crypted", "length_past_end",
      ReaderInput(0, kShippedTime, "", shipped.substr(0, shipped.size() / 2)));

  const quil::LocalTime t = kShippedTime;
  // The check text covers the date as well as the bytes, so CheckInput must be given the same t.
  const std::string check =
      quil::MakeCheckFile(quil::CheckText(quil::FormatDateTime(t), shipped));
  write("check_file", "shipped", CheckInput(0, t, shipped, check));
  write("check_file", "edge_records",
        CheckInput(0, kOtherTime, edge,
                   quil::MakeCheckFile(quil::CheckText(
                       quil::FormatDateTime(kOtherTime), edge))));
  // Lines end at CR or CR LF, so with bare line feeds this is all one line and there is no second
  // line to read.
  write("check_file", "line_feeds",
        CheckInput(0, t, shipped, "Quil Scanner signature check\n1F\n"));
  write("check_file", "one_line",
        CheckInput(0, t, shipped, "Quil Scanner signature check\r"));
  write("check_file", "no_check_file",
        CheckInput(fz::kCheckNoCheckFile, t, shipped, ""));

  write("signature_list", "shipped", shipped_list);
  write("signature_list", "edge_records", kEdgeList);
  write("signature_list", "malformed", kMalformedList);

  write("fingerprint", "whole_file",
        PrintInput(fz::kPrintEndZero, 1, 0, Sample(3000)));
  // StartPos counts from 1 and EndPos is included: offsets 1024 to 2047, 1024 bytes.
  write("fingerprint", "stretch", PrintInput(0, 1025, 2048, Sample(3000)));
  write("fingerprint", "start_past_end", PrintInput(0, 5000, 0, Sample(100)));
  // A StartPos of 0 or less reads from the first byte, and an EndPos of -1 is never reached, so
  // the file's length ends the reading.
  write("fingerprint", "negative", PrintInput(0, -7, -1, Sample(100)));
  // Reading starts at offset 2147482999, 648 below the largest 32-bit position, to reach the
  // overflow case.
  write("fingerprint", "start_near_limit",
        PrintInput(0, 2147483000, 0, Sample(10)));
  std::string short_reads =
      PrintInput(fz::kPrintEndZero | fz::kPrintShortReads, 1, 0, "");
  // The field holds the limit less one: 99 means reads of at most 100 bytes.
  short_reads.push_back(99);
  short_reads.append(Sample(2500));
  write("fingerprint", "short_reads", short_reads);
  std::string failed_read =
      PrintInput(fz::kPrintEndZero | fz::kPrintFaults, 1, 0, "");
  // The second read call fails; the 0 after it leaves the reported length correct.
  failed_read.push_back(2);
  failed_read.push_back(0);
  failed_read.append(Sample(3000));
  write("fingerprint", "failed_read", failed_read);
  std::string cut_short = PrintInput(fz::kPrintFaults, 1000, 0, "");
  // No read fails, but the length claims 40 bytes too many: 2040 for a file of 2000.
  cut_short.push_back(0);
  cut_short.push_back(40);
  cut_short.append(Sample(2000));
  write("fingerprint", "cut_short", cut_short);
  // Both positions are folded modulo 1502, the size plus 2: 700 stays, 9000 becomes 1490.
  write("fingerprint", "inside",
        PrintInput(fz::kPrintStartInside | fz::kPrintEndInside, 700, 9000,
                   Sample(1500)));
  return failed ? 1 : 0;
}
