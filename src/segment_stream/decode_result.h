// Decode results: every decoding operation returns one unsigned 64-bit value that is
// either a byte count or an error code in negated form (code 72 travels as 2^64 - 72).
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

// One list gives both the codes and their texts, so the two cannot drift apart.
#define DRUX_ERROR_LIST(X)                                                                    \
  X(noError, 0, "No error detected")                                                         \
  X(generic, 1, "Error (generic)")                                                           \
  X(prefixUnknown, 10, "Unknown frame descriptor")                                           \
  X(versionUnsupported, 12, "Version not supported")                                         \
  X(frameParameterUnsupported, 14, "Unsupported frame parameter")                            \
  X(windowTooLarge, 16, "Frame requires too much memory for decoding")                       \
  X(corruptionDetected, 20, "Data corruption detected")                                      \
  X(checksumWrong, 22, "Restored data doesn't match checksum")                               \
  X(literalsHeaderWrong, 24, "Header of Literals' block doesn't respect format specification") \
  X(dictionaryCorrupted, 30, "Dictionary is corrupted")                                      \
  X(dictionaryWrong, 32, "Dictionary mismatch")                                              \
  X(dictionaryCreationFailed, 34, "Cannot create Dictionary from provided samples")          \
  X(parameterUnsupported, 40, "Unsupported parameter")                                       \
  X(parameterCombinationUnsupported, 41, "Unsupported combination of parameters")            \
  X(parameterOutOfBound, 42, "Parameter is out of bound")                                    \
  X(tableLogTooLarge, 44, "tableLog requires too much memory : unsupported")                 \
  X(maxSymbolValueTooLarge, 46, "Unsupported max Symbol Value : too large")                  \
  X(maxSymbolValueTooSmall, 48, "Specified maxSymbolValue is too small")                     \
  X(cannotProduceUncompressedBlock, 49, "This mode cannot generate an uncompressed block")    \
  X(stabilityConditionNotRespected, 50, "pledged buffer stability condition is not respected") \
  X(stageWrong, 60, "Operation not authorized at current processing stage")                  \
  X(initMissing, 62, "Context should be init first")                                         \
  X(memoryAllocation, 64, "Allocation error : not enough memory")                            \
  X(workSpaceTooSmall, 66, "workSpace buffer is not large enough")                           \
  X(dstSizeTooSmall, 70, "Destination buffer is too small")                                  \
  X(srcSizeWrong, 72, "Src size is incorrect")                                               \
  X(dstBufferNull, 74, "Operation on NULL destination buffer")                               \
  X(noForwardProgressDestFull, 80,                                                           \
    "Operation made no progress over multiple calls, due to output buffer being full")       \
  X(noForwardProgressInputEmpty, 82,                                                         \
    "Operation made no progress over multiple calls, due to input being empty")              \
  X(frameIndexTooLarge, 100, "Frame index is too large")                                     \
  X(seekableIO, 102, "An I/O error occurred when reading/seeking")                           \
  X(dstBufferWrong, 104, "Destination buffer is wrong")                                      \
  X(srcBufferWrong, 105, "Source buffer is wrong")                                           \
  X(sequenceProducerFailed, 106, "Block-level external sequence producer returned an error code") \
  X(externalSequencesInvalid, 107, "External sequences are not valid")                        \
  X(notAnImage, 110, "Not an image: shorter than the 256-byte image header")                 \
  X(imageTooLarge, 111, "Image too large: its offsets would not fit in 32 bits")             \
  X(levelOutOfRange, 112, "Compression level out of range")                                  \
  X(segmentSizeWrong, 113, "Segment decodes to another size than the image header states")   \
  X(notExpanded, 114, "Not an expanded image: a segment's stored size differs from its size")

enum class ErrorCode : unsigned {
#define DRUX_ERROR_ENUM(name, code, text) name = code,
  DRUX_ERROR_LIST(DRUX_ERROR_ENUM)
#undef DRUX_ERROR_ENUM
};

using DecodeResult = std::uint64_t;

// Codes 1 to 119 can travel in a result; anything above 2^64 - 120 is an error.
inline constexpr unsigned kMaxErrorCode = 119;

constexpr DecodeResult makeError(ErrorCode code) {
  return DecodeResult{0} - static_cast<DecodeResult>(code);
}

constexpr bool isError(DecodeResult result) {
  return result > DecodeResult{0} - (kMaxErrorCode + 1);
}

// The error code a result carries; 0 when it is a byte count.
constexpr unsigned errorCodeOf(DecodeResult result) {
  return isError(result) ? static_cast<unsigned>(DecodeResult{0} - result) : 0u;
}

// Text of an error code; codes with no entry give "Unspecified error code".
const char* ERR_getErrorString(unsigned code);

// Name of a result: the text of its error code, or of code 0 for a byte count.
inline const char* resultName(DecodeResult result) { return ERR_getErrorString(errorCodeOf(result)); }

}  // namespace drux

// Returns the result from the enclosing function when it is an error.
#define DRUX_FORWARD_IF_ERROR(expr)                 \
  do {                                              \
    const ::drux::DecodeResult druxResult_ = (expr); \
    if (::drux::isError(druxResult_)) return druxResult_; \
  } while (0)
