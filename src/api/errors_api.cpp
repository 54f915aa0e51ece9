// SPDX-License-Identifier: MIT
// The version and the error values of the C interface.
#include "api/api_result.h"
#include "drux/drux.h"

namespace drux::api {

// The header's codes are the decoder's own; a renumbering on either side fails here.
static_assert(DRUX_ERROR_GENERIC == static_cast<unsigned>(ErrorCode::generic));
static_assert(DRUX_ERROR_CORRUPTION == static_cast<unsigned>(ErrorCode::corruptionDetected));
static_assert(DRUX_ERROR_CHECKSUM == static_cast<unsigned>(ErrorCode::checksumWrong));
static_assert(DRUX_ERROR_MEMORY == static_cast<unsigned>(ErrorCode::memoryAllocation));
static_assert(DRUX_ERROR_DST_TOO_SMALL == static_cast<unsigned>(ErrorCode::dstSizeTooSmall));
static_assert(DRUX_ERROR_SRC_SIZE_WRONG == static_cast<unsigned>(ErrorCode::srcSizeWrong));
static_assert(DRUX_ERROR_DST_NULL == static_cast<unsigned>(ErrorCode::dstBufferNull));
static_assert(DRUX_ERROR_SRC_NULL == static_cast<unsigned>(ErrorCode::srcBufferWrong));
static_assert(DRUX_ERROR_NOT_AN_IMAGE == static_cast<unsigned>(ErrorCode::notAnImage));
static_assert(DRUX_ERROR_IMAGE_TOO_LARGE == static_cast<unsigned>(ErrorCode::imageTooLarge));
static_assert(DRUX_ERROR_LEVEL == static_cast<unsigned>(ErrorCode::levelOutOfRange));
static_assert(DRUX_ERROR_SEGMENT_SIZE_WRONG == static_cast<unsigned>(ErrorCode::segmentSizeWrong));
static_assert(DRUX_ERROR_NOT_EXPANDED == static_cast<unsigned>(ErrorCode::notExpanded));

}  // namespace drux::api

extern "C" {

const char* drux_version_string(void) { return DRUX_VERSION_STRING; }

// Errors fill the top kMaxErrorCode values of size_t, codes 1 to kMaxErrorCode negated, so 0 is an
// ordinary byte count and not an error.
unsigned drux_is_error(size_t result) { return drux::api::isErrorResult(result) ? 1u : 0u; }

unsigned drux_error_code(size_t result) {
  // Negating a second time undoes errorResult: SIZE_MAX - 71 comes back as 72. The test has to
  // come first, since a plain count such as 10 would otherwise turn into a huge meaningless code.
  return drux::api::isErrorResult(result) ? static_cast<unsigned>(size_t{0} - result) : 0u;
}

// A result that is a byte count reaches the lookup as code 0, so a count is never mistaken for the
// code of the same number.
const char* drux_error_name(size_t result) { return drux::ERR_getErrorString(drux_error_code(result)); }

}  // extern "C"
