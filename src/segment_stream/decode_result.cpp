/*
 * Expands DRUX_ERROR_LIST into a switch with one case per entry, so two entries sharing a value
 * would not compile.
 */
#include "segment_stream/decode_result.h"

namespace drux {

const char* ERR_getErrorString(unsigned code) {
  switch (code) {
#define DRUX_ERROR_TEXT(name, value, text) \
  case value:                              \
    return text;
    DRUX_ERROR_LIST(DRUX_ERROR_TEXT)
#undef DRUX_ERROR_TEXT
    default:
      return "Unspecified error code";
  }
}

}  // namespace drux
