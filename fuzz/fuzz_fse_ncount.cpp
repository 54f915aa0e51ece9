// FSE_readNCount on arbitrary bytes, then a decoding table from what it accepted. The
// first byte picks the caller (Huffman weights or one of the three sequence codes); the
// rest is the description and whatever follows it in its section.

#include <cstddef>
#include <cstdint>

#include "entropy/fse.h"
#include "fuzz_input.h"

namespace {

using drux::fuzz::require;

constexpr unsigned kAdmittedMaxSV[] = {255, 35, 31, 52};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drux::fuzz::FuzzInput in{data, size};
  const unsigned admitted = kAdmittedMaxSV[in.takeByte() & 3];

  std::int16_t counts[drux::kFseMaxSymbolValue + 1];
  unsigned maxSV = admitted;
  unsigned tableLog = 0;
  // The section ends where the fuzz input ends, which is the end of its allocation.
  const drux::DecodeResult r = drux::FSE_readNCount(counts, &maxSV, &tableLog, in.data, in.size);
  if (drux::isError(r)) {
    require(drux::errorCodeOf(r) == static_cast<unsigned>(drux::ErrorCode::corruptionDetected),
            "a description failed with an error other than corruption");
    return 0;
  }

  require(r < in.size, "a description took the whole section");
  require(maxSV >= 1 && maxSV <= admitted && maxSV <= drux::kFseDescriptionMaxSymbolValue,
          "largest symbol value out of range");
  require(tableLog >= 5 && tableLog <= drux::kFseMaxTableLog, "table log out of range");
  unsigned total = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    require(counts[s] >= -1, "a count below -1");
    total += static_cast<unsigned>(counts[s] < 0 ? 1 : counts[s]);
  }
  require(total == 1u << tableLog, "counts do not fill the table");

  static drux::FseDTable table;
  alignas(8) static std::uint8_t workspace[drux::kFseBuildWorkspaceSize];
  const drux::DecodeResult built =
      drux::FSE_buildDTable_wksp(&table, counts, maxSV, tableLog, workspace, sizeof workspace);
  require(!drux::isError(built), "an accepted description gave no table");
  return 0;
}
