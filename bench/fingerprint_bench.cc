// The fingerprint of a file in the page cache, in bytes per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/env.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "sigdb/signature.h"

namespace {

// Measures fingerprint throughput on a temporary file that BM_Fingerprint creates before the timed
// loop, so writing it is not counted. The file lives as long as the BenchFile object, whose
// destructor removes it after the loop. The loop reuses one Env and one WorkRecord but makes a new
// signature record for each pass.
class BenchFile {
 public:
  explicit BenchFile(size_t size) {
    path_ = (std::filesystem::temp_directory_path() /
             ("quil-bench-" + std::to_string(size)))
                .string();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    // Writes whole 1 MiB blocks, so a size that is not a multiple is rounded up: 1.5 MiB would
    // give a 2 MiB file, while SetBytesProcessed would still count 1.5 MiB.
    for (size_t written = 0; written < size; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~BenchFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_Fingerprint(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  BenchFile file(size);
  std::unique_ptr<quil::Env> env = quil::NewNativeEnv();
  quil::WorkRecord work;
  for (auto _ : state) {
    quil::SignatureRecord sig;  // the whole file, every time
    benchmark::DoNotOptimize(quil::Fingerprint(*env, file.path(), sig, work,
                                               [](const std::string&) {}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(size));
}
BENCHMARK(BM_Fingerprint)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
