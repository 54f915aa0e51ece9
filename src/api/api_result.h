// SPDX-License-Identifier: MIT
// How the C interface returns results: a byte count, or an error code in negated form
// (code 72 travels as SIZE_MAX + 1 - 72), and never an exception.
#pragma once

#include <cstddef>
#include <new>

#include "drux/drux.h"
#include "segment_stream/decode_result.h"

namespace drux::api {

inline std::size_t errorResult(ErrorCode code) { return std::size_t{0} - static_cast<std::size_t>(code); }

inline bool isErrorResult(std::size_t result) { return result > std::size_t{0} - (kMaxErrorCode + 1); }

// A decoder result as the C interface returns it. A count never exceeds the capacity the
// caller gave in a size_t, so it fits.
inline std::size_t fromDecodeResult(DecodeResult result) {
  return isError(result) ? errorResult(static_cast<ErrorCode>(errorCodeOf(result))) : static_cast<std::size_t>(result);
}

// Runs body and turns any exception it throws into an error value: the packer reports a
// failed allocation (or thread creation) by throwing, and nothing may cross into C code.
template <class Body>
std::size_t guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return errorResult(ErrorCode::memoryAllocation);
  } catch (...) {
    return errorResult(ErrorCode::generic);
  }
}

// The error for pointer arguments that may be NULL only with a size of 0.
inline bool missingSource(const void* src, std::size_t size) { return src == nullptr && size > 0; }
inline bool missingDestination(const void* dst, std::size_t capacity) { return dst == nullptr && capacity > 0; }

}  // namespace drux::api
