// The fixed numbers of the frame layer, read by the decoder and written by the packer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

inline constexpr std::uint32_t kFrameMagic = 0x58555244;  // "DRUX" read little-endian
inline constexpr std::size_t kFrameMagicSize = 4;
// A skippable frame: magic kSkippableMagicBase + 0..15, a 4-byte Frame_Size, user bytes.
inline constexpr std::uint32_t kSkippableMagicBase = 0x184D2A50;
inline constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
inline constexpr std::size_t kSkippableHeaderSize = 8;

// Widths of Dictionary_ID and Frame_Content_Size by their descriptor flags; the 2-byte
// content size is stored less kTwoByteContentSizeBase.
inline constexpr std::uint8_t kDictIDFieldSize[4] = {0, 1, 2, 4};
inline constexpr std::uint8_t kContentSizeFieldSize[4] = {0, 2, 4, 8};
inline constexpr std::uint64_t kTwoByteContentSizeBase = 256;
// The window descriptor's exponent counts from this window log.
inline constexpr unsigned kWindowLogMin = 10;

// Block header, 3 bytes: bit 0 last block, bits 2-1 type, bits 23-3 Block_Size.
inline constexpr std::size_t kBlockHeaderSize = 3;
enum class BlockType : std::uint8_t { raw = 0, rle = 1, compressed = 2, reserved = 3 };
inline constexpr std::uint32_t kBlockSizeLimit = 128 * 1024;  // no block decodes to more

inline constexpr std::size_t kChecksumSize = 4;

}  // namespace drux
