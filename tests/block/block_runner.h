// Runs compressed blocks through the block decoder the way the frame layer does: into an
// output buffer that ends exactly at its capacity, from a block copied to a buffer of
// exactly its length, so that the sanitizers see any access past either.
#pragma once

#include <cstring>
#include <memory>

#include "block/compressed_block.h"
#include "block/sequence_decoding.h"
#include "block_test_support.h"

namespace drux::test {

class BlockRunner {
 public:
  // history: bytes of the frame already written before the first block; historySkip of
  // them lie before the frame's start (earlier frames of the segment).
  explicit BlockRunner(std::size_t capacity, const Bytes& history = {}, std::uint32_t blockSizeMax = kBlockSizeLimit,
                       std::size_t historySkip = 0)
      : size_(history.size() + capacity), buffer_(new std::uint8_t[size_ > 0 ? size_ : 1]), pos_(history.size()),
        start_(history.size()) {
    if (!history.empty()) std::memcpy(buffer_.get(), history.data(), history.size());
    dctx_ = frameContext(buffer_.get() + historySkip, blockSizeMax);
  }

  DecodeResult decode(const Bytes& block) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[block.size() > 0 ? block.size() : 1]);
    if (!block.empty()) std::memcpy(copy.get(), block.data(), block.size());
    const DecodeResult r =
        DRUX_decompressBlock_internal(dctx_.get(), buffer_.get() + pos_, size_ - pos_, copy.get(), block.size());
    if (!isError(r)) pos_ += r;
    return r;
  }

  Bytes output() const { return Bytes(buffer_.get() + start_, buffer_.get() + pos_); }
  DecodingContext* ctx() { return dctx_.get(); }
  std::uint8_t* at(std::size_t offsetFromOutputStart) { return buffer_.get() + start_ + offsetFromOutputStart; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_;
  std::size_t start_;
  ContextPtr dctx_;
};

// Runs the enclosed code with a sequence decoder variant and processor variant forced.
class ForcedVariant {
 public:
  ForcedVariant(SequenceVariant variant, bool bmi2) : bmi2_(bmi2 && processorHasBmi2()) {
    setSequenceVariantOverride(variant);
  }
  ~ForcedVariant() { setSequenceVariantOverride(SequenceVariant::automatic); }
  ForcedVariant(const ForcedVariant&) = delete;
  ForcedVariant& operator=(const ForcedVariant&) = delete;
  void apply(DecodingContext* dctx) const { dctx->bmi2 = bmi2_; }

 private:
  bool bmi2_;
};

inline const char* variantName(SequenceVariant v) {
  switch (v) {
    case SequenceVariant::automatic:
      return "automatic";
    case SequenceVariant::plain:
      return "plain";
    case SequenceVariant::split:
      return "split";
    case SequenceVariant::prefetch:
      return "prefetch";
  }
  return "?";
}

}  // namespace drux::test
