// Micro-benchmarks of the decoder's hot paths, each over inputs made by the encoder:
// four-stream Huffman literals with either table kind, sequence execution with short and
// long offsets, FSE table building, and whole segments. Every benchmark checks its round
// trip once before it times anything, and runs with the generic and the BMI2 code.
//
// Whole segments also come from the benchmark corpus when DRUX_BENCH_IMAGE names a
// plain image (bench/expand_table.sh documents the corpus).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block/sequence_decoding.h"
#include "entropy/fse.h"
#include "entropy/huffman.h"
#include "entropy/sequence_codes.h"
#include "entropy/sequence_table.h"
#include "pack/block/segment_compressor.h"
#include "pack/entropy/fse_normalize.h"
#include "pack/entropy/histogram.h"
#include "pack/entropy/huffman_encoder.h"
#include "segment_stream/decoding_context.h"
#include "segment_stream/segment_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Inputs ---------------------------------------------------------------------------

// Words of a small vocabulary, skewed towards the first ones: compresses like prose.
Bytes textLike(std::uint32_t seed, std::size_t size) {
  // The order of the words matters: textLike picks them by index, and low indices are drawn far
  // more often.
  static const char* const kWords[] = {"the",   "of",     "and",    "to",      "in",       "is",     "that",
                                       "for",   "it",     "with",   "as",      "segment",  "frame",  "block",
                                       "table", "stream", "decode", "literal", "sequence", "offset", "match"};
  std::mt19937 rng(seed);
  // The draw is 0 with probability 0.18, and each further value is 0.82 times as likely as the one
  // before. It has no upper bound, so it is clamped to the last index, 20, before it is used.
  // "match" thus takes the whole tail, about 1.9% of the draws.
  std::geometric_distribution<unsigned> pick(0.18);
  Bytes out;
  // The loop stops at the first word that reaches size, at most 8 letters and a separator from
  // size - 1. The 16 spare bytes cover that overshoot, so the vector does not grow on the way, and
  // resize cuts the last word at the exact length.
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* word = kWords[std::min<unsigned>(pick(rng), std::size(kWords) - 1)];
    out.insert(out.end(), word, word + std::strlen(word));
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Chunks that are fresh random bytes or copies of earlier data; `reach` bounds how far
// back a copy comes from, which sets the offsets the sequences carry.
Bytes repeatsWithin(std::uint32_t seed, std::size_t size, std::size_t reach) {
  std::mt19937_64 rng(seed);
  Bytes out;
  out.reserve(size + 256);
  while (out.size() < size) {
    // Chunks are 8 to 63 bytes long, so the 256 bytes reserved beyond size hold the last one's
    // overshoot.
    const std::size_t length = 8 + rng() % 56;
    // The first 4096 bytes are all fresh, which gives copies something to refer to and keeps
    // out.size() - 16 below well above zero. After that about one chunk in eight is fresh.
    if (out.size() < 4096 || rng() % 8 == 0) {
      // Fresh bytes take only the values 0 to 63, and copies add no others, so the whole output
      // has at most 64 distinct symbols.
      for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(rng() % 64));
    } else {
      // The distance runs from 16 to 15 more than the smaller bound. With 4096 bytes written and a
      // reach of 64 KiB the bound is 4080, so the distance is 16 to 4095 and the copy starts at
      // index 1 or later. Once enough is written, a reach of 4096 allows distances up to 4111.
      const std::size_t distance = 16 + rng() % std::min(reach, out.size() - 16);
      const std::size_t from = out.size() - distance;
      // The copy goes byte by byte because it may overlap its own output: at distance 16 and
      // length 40, the bytes from i = 16 on are ones this loop has just appended.
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

// Runs of short patterns: most matches have offsets below 16.
Bytes shortPeriods(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 512);
  while (out.size() < size) {
    // The period is 1 to 15, which fits pattern and keeps the distance between repeats below 16.
    const unsigned period = 1 + static_cast<unsigned>(rng() % 15);
    std::uint8_t pattern[16];
    for (unsigned i = 0; i < period; ++i) pattern[i] = static_cast<std::uint8_t>(rng());
    const std::size_t length = 20 + rng() % 200;
    for (std::size_t i = 0; i < length; ++i) out.push_back(pattern[i % period]);
    // A random byte after each run separates it from the next pattern. A run and this byte make at
    // most 220 bytes, within the 512 reserved beyond size.
    out.push_back(static_cast<std::uint8_t>(rng()));
  }
  out.resize(size);
  return out;
}

// An empty result stands for a file that cannot be opened, has no bytes or cannot be read in full,
// so the caller has only the size to test.
Bytes readFile(const char* path) {
  Bytes out;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return out;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size));
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  }
  std::fclose(f);
  return out;
}

// ---- Shared helpers -------------------------------------------------------------------

bool bmi2Arg(const benchmark::State& state) { return state.range(0) != 0; }

// Skips the BMI2 runs on a processor without it; otherwise fixes the variant that new
// decoding contexts take.
bool selectCpuVariant(benchmark::State& state) {
  if (bmi2Arg(state) && !drux::processorHasBmi2()) {
    // SkipWithError marks the run but does not leave the benchmark function, so the caller has to
    // return when it gets false.
    state.SkipWithError("processor lacks BMI2");
    return false;
  }
  // The override outlives this run. Each benchmark that depends on it therefore calls this
  // function first, before it makes or uses any decoder state.
  drux::setBmi2Override(bmi2Arg(state) ? 1 : 0);
  return true;
}

// ---- Four-stream Huffman literals -----------------------------------------------------

struct HuffmanInput {
  Bytes literals;
  Bytes compressed;  // description, then the four streams
};

HuffmanInput makeHuffmanInput(const Bytes& literals) {
  // The buffer has 1024 bytes more than the literals, room for the description beside the streams.
  HuffmanInput input{literals, Bytes(literals.size() + 1024)};
  drux::pack::HufCTable table;
  const drux::DecodeResult size = drux::pack::hufCompress(input.compressed.data(), input.compressed.size(),
                                                          literals.data(), literals.size(), true, &table);
  if (drux::isError(size)) std::abort();
  // Trimming to the written size matters: the benchmark takes the streams' size as whatever
  // follows the description in this buffer.
  input.compressed.resize(size);
  return input;
}

// The largest literals a block carries in one piece at the 65,535-byte stream limit.
constexpr std::size_t kHuffmanLiterals = 64 * 1024;

const HuffmanInput& huffmanInput(int which) {
  // Both inputs are made on the first call and kept for the later runs. The benchmark calls this
  // before its timing loop, so the encoder's work stays out of the figures. The index is not
  // checked; huffmanArgs passes only 0 and 1.
  static const HuffmanInput inputs[] = {
      makeHuffmanInput(textLike(1, kHuffmanLiterals)),
      makeHuffmanInput(repeatsWithin(2, kHuffmanLiterals, 4096)),  // 64 symbols, near uniform
  };
  return inputs[which];
}

template <drux::HufTableKind kKind>
void BM_Huffman4Streams(benchmark::State& state) {
  if (!selectCpuVariant(state)) return;
  const HuffmanInput& input = huffmanInput(static_cast<int>(state.range(1)));
  static drux::HufDTable table;
  alignas(8) static std::uint8_t workspace[drux::kHufWorkspaceSize];
  // The reader returns how many bytes the description took, and the streams start right after
  // them. kKind only chooses the reader; the decompression call is the same for both kinds and
  // works from the table it is given.
  const drux::DecodeResult description =
      kKind == drux::HufTableKind::doubleSymbol
          ? drux::HUF_readDTableX2_wksp(&table, input.compressed.data(), input.compressed.size(), workspace,
                                        sizeof workspace, bmi2Arg(state))
          : drux::HUF_readDTableX1_wksp(&table, input.compressed.data(), input.compressed.size(), workspace,
                                        sizeof workspace, bmi2Arg(state));
  if (drux::isError(description)) return state.SkipWithError("description refused");
  const std::uint8_t* streams = input.compressed.data() + description;
  const std::size_t streamsSize = input.compressed.size() - description;
  Bytes out(input.literals.size());
  const drux::DecodeResult first =
      drux::HUF_decompress4X_usingDTable(out.data(), out.size(), streams, streamsSize, &table, bmi2Arg(state));
  // The size is compared first, which also catches an error code, and then the content.
  if (first != out.size() || out != input.literals) return state.SkipWithError("round trip failed");
  state.counters["tableLog"] = table.tableLog;

  // Only stream decoding is timed. The table was built once above and is used again in every
  // iteration.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        drux::HUF_decompress4X_usingDTable(out.data(), out.size(), streams, streamsSize, &table, bmi2Arg(state)));
    // Makes the compiler treat the decoded bytes as read, so that it cannot drop or merge the
    // writes to out.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
void huffmanArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bmi2", "input"});
  // The order within Args is the order of state.range: bmi2 is range(0), where bmi2Arg looks for
  // it, and the input is range(1).
  for (int bmi2 : {0, 1}) {
    for (int input : {0, 1}) b->Args({bmi2, input});
  }
}
BENCHMARK_TEMPLATE(BM_Huffman4Streams, drux::HufTableKind::singleSymbol)->Name("Huffman4Streams/single")->Apply(huffmanArgs);
BENCHMARK_TEMPLATE(BM_Huffman4Streams, drux::HufTableKind::doubleSymbol)->Name("Huffman4Streams/double")->Apply(huffmanArgs);

// ---- FSE table building ---------------------------------------------------------------

struct NormalizedCounts {
  std::vector<std::int16_t> counts;
  unsigned maxSV;
  unsigned tableLog;
};

// A skewed distribution over maxSV + 1 symbols, normalized by the encoder.
NormalizedCounts skewedCounts(unsigned maxSV, unsigned tableLog) {
  std::vector<unsigned> raw(maxSV + 1);
  std::size_t total = 0;
  // Integer division shapes the counts: symbols 0 and 1 get 4001, symbol 2 gets 2001, symbol 3
  // gets 1001 and symbol 31 gets 13. The leading 1 keeps every count above zero, so every symbol
  // is present.
  for (unsigned s = 0; s <= maxSV; ++s) total += raw[s] = 1 + 4000 / (1 + s * s / 3);
  NormalizedCounts n{std::vector<std::int16_t>(maxSV + 1), maxSV, tableLog};
  if (drux::isError(drux::pack::normalizeCounts(n.counts.data(), tableLog, raw.data(), total, maxSV, true))) {
    std::abort();
  }
  return n;
}

// Rebuilds one table in place from the same counts; normalizing them happens before the loop and
// is not timed. There is no bmi2 argument here: range(0) is maxSV.
void BM_BuildSequenceTable(benchmark::State& state) {
  const auto maxSV = static_cast<unsigned>(state.range(0));
  const auto tableLog = static_cast<unsigned>(state.range(1));
  const NormalizedCounts n = skewedCounts(maxSV, tableLog);
  static drux::SeqTable table;
  alignas(8) static std::uint8_t workspace[drux::kSeqBuildWorkspaceSize];
  for (auto _ : state) {
    drux::DRUX_buildFSETable(&table, n.counts.data(), maxSV, drux::OF_base.data(), drux::OF_bits.data(), tableLog,
                             workspace, sizeof workspace);
    benchmark::ClobberMemory();
  }
  // An item is one table cell, and a build fills 2^tableLog of them: 512 for log 9. That makes the
  // rates of different table sizes comparable.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() << tableLog));
}
// Each pair leaves at least one cell per symbol: 29 symbols in 32 cells, then 32 symbols in 256
// and in 512.
BENCHMARK(BM_BuildSequenceTable)->ArgNames({"maxSV", "log"})->Args({28, 5})->Args({31, 8})->Args({31, 9});

void BM_BuildWeightTable(benchmark::State& state) {
  // 13 symbols over 64 cells.
  const NormalizedCounts n = skewedCounts(12, 6);
  static drux::FseDTable table;
  alignas(8) static std::uint8_t workspace[drux::kFseBuildWorkspaceSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        drux::FSE_buildDTable_wksp(&table, n.counts.data(), n.maxSV, n.tableLog, workspace, sizeof workspace));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() << n.tableLog));
}
BENCHMARK(BM_BuildWeightTable);

// ---- Segments: sequence execution and whole-segment decoding --------------------------

struct SegmentInput {
  std::string name;
  Bytes plain;
  Bytes packed;
};

SegmentInput packSegment(std::string name, Bytes plain, const drux::pack::CompressOptions& options) {
  // Compression has to come before the return statement, which moves plain away.
  Bytes packed = drux::pack::compressSegment(plain, options);
  return SegmentInput{std::move(name), std::move(plain), std::move(packed)};
}

// Decodes input repeatedly into one buffer, after checking the round trip once.
void timeSegment(benchmark::State& state, const SegmentInput& input) {
  // The decoder variants are not parameters here: callers set the overrides before the call, and
  // they hold for the check and the timed loop alike.
  Bytes out(input.plain.size());
  const drux::DecodeResult first =
      drux::decompressSegment(out.data(), out.size(), input.packed.data(), input.packed.size());
  if (first != out.size() || out != input.plain) return state.SkipWithError("round trip failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        drux::decompressSegment(out.data(), out.size(), input.packed.data(), input.packed.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  // Tenths of a percent in whole numbers, rounded down: 3,000,000 bytes from 16,777,216 give 178,
  // shown as 17.8%.
  const std::size_t packedPermille = input.packed.size() * 1000 / input.plain.size();
  state.SetLabel(input.name + ", packed to " + std::to_string(packedPermille / 10) + "." +
                 std::to_string(packedPermille % 10) + "%");
}

// Raw literals keep Huffman decoding out of the figure: what remains is decoding and
// executing sequences.
drux::pack::CompressOptions rawLiterals() {
  drux::pack::CompressOptions options;
  options.literals = drux::pack::LiteralsChoice::raw;
  return options;
}

const SegmentInput& sequenceInput(int which) {
  // The first call packs all three inputs, 56 MiB in total, before any timing. The last one is 40
  // MiB long because a copy can reach back only over what is already written: the full 32 MiB
  // range opens up only in its final 8 MiB.
  static const SegmentInput inputs[] = {
      packSegment("offsets below 16", shortPeriods(3, 8 << 20), rawLiterals()),
      packSegment("offsets up to 64 KiB", repeatsWithin(4, 8 << 20, 64 << 10), rawLiterals()),
      packSegment("offsets up to 32 MiB", repeatsWithin(5, 40 << 20, 32 << 20), rawLiterals()),
  };
  return inputs[which];
}

void BM_Sequences(benchmark::State& state) {
  if (!selectCpuVariant(state)) return;
  drux::setSequenceVariantOverride(static_cast<drux::SequenceVariant>(state.range(2)));
  timeSegment(state, sequenceInput(static_cast<int>(state.range(1))));
  // The override is global, so it is put back for the benchmarks that follow. timeSegment also
  // returns here after a failed round trip, so the reset is not missed.
  drux::setSequenceVariantOverride(drux::SequenceVariant::automatic);
}
BENCHMARK(BM_Sequences)
    ->ArgNames({"bmi2", "input", "variant"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      // Twelve runs: two code variants, three inputs and two sequence variants, in the order that
      // range(0) to range(2) are read.
      for (int bmi2 : {0, 1}) {
        for (int input : {0, 1, 2}) {
          for (auto variant : {drux::SequenceVariant::plain, drux::SequenceVariant::prefetch}) {
            b->Args({bmi2, input, static_cast<int>(variant)});
          }
        }
      }
    })
    ->Unit(benchmark::kMillisecond);

const std::vector<SegmentInput>& wholeSegments() {
  // The list holds two generated inputs and up to three from the image, so its length is known
  // only at run time.
  static const std::vector<SegmentInput> inputs = [] {
    std::vector<SegmentInput> list;
    list.push_back(packSegment("text", textLike(6, 16 << 20), {}));
    list.push_back(packSegment("repeats", repeatsWithin(7, 16 << 20, 1 << 20), {}));
    if (const char* path = std::getenv("DRUX_BENCH_IMAGE")) {
      const Bytes image = readFile(path);
      // The size test keeps the header loads below inside the image, the last of which ends at
      // byte 60. It also covers a failed read, which leaves the image empty and adds nothing to
      // the list.
      for (unsigned i = 0; i < 3 && image.size() >= 256; ++i) {
        std::uint32_t offset, size;
        std::memcpy(&offset, image.data() + 16 + 16 * i, 4);
        std::memcpy(&size, image.data() + 24 + 16 * i, 4);
        // The offset is tested first so that the subtraction cannot wrap. In an image of 1000
        // bytes, offset 900 with size 200 fails, as only 100 bytes remain. The first segment that
        // does not fit ends the list, even if later ones would fit.
        if (offset > image.size() || size > image.size() - offset) break;
        list.push_back(packSegment("image segment " + std::to_string(i),
                                   Bytes(image.begin() + offset, image.begin() + offset + size), {}));
      }
    }
    return list;
  }();
  return inputs;
}

void BM_WholeSegment(benchmark::State& state) {
  if (!selectCpuVariant(state)) return;
  const auto which = static_cast<std::size_t>(state.range(1));
  // Runs are registered for five inputs before the list exists, so an index past its end is
  // reported as skipped instead of being read.
  if (which >= wholeSegments().size()) return state.SkipWithError("no such input (set DRUX_BENCH_IMAGE)");
  timeSegment(state, wholeSegments()[which]);
}
BENCHMARK(BM_WholeSegment)
    ->ArgNames({"bmi2", "input"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int bmi2 : {0, 1}) {
        // Inputs 0 and 1 are the generated ones; 2 to 4 are the image's segments.
        for (int input = 0; input < 5; ++input) b->Args({bmi2, input});
      }
    })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
