/* SPDX-License-Identifier: MIT */
/*
 * libdrux: packs and expands segment streams and whole images, the same bytes the drux
 * and undrux tools write.
 *
 * Conventions of every function below:
 *  - Results that count bytes are size_t. A failure is returned as an error value in the
 *    same size_t: test it with drux_is_error() and describe it with drux_error_name().
 *  - Nothing is printed, nothing aborts, and no C++ exception leaves the library: a
 *    failed allocation is the error DRUX_ERROR_MEMORY.
 *  - Any input, however damaged, gives a result or an error value; a pointer may be NULL
 *    only when its size or capacity is 0.
 *  - The caller owns every buffer; the library keeps no pointer after a call returns, and
 *    returned strings are static. Calls share no state, so any number of threads may call
 *    the library at once on buffers of their own. Source and destination must not overlap.
 */
#ifndef DRUX_DRUX_H
#define DRUX_DRUX_H

#include <stddef.h>

#include "drux/version.h"

#if defined(__GNUC__)
#define DRUX_API __attribute__((visibility("default")))
#else
#define DRUX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Compression levels, from fastest to smallest; drux packs at DRUX_DEFAULT_LEVEL. */
#define DRUX_MIN_LEVEL 1
#define DRUX_MAX_LEVEL 9
#define DRUX_DEFAULT_LEVEL 3

/* The image header that precedes the segments of an image. */
#define DRUX_IMAGE_HEADER_SIZE 256
#define DRUX_SEGMENT_COUNT 3
/* *failed_segment when the failure belongs to no segment. */
#define DRUX_NO_SEGMENT (~0u)

/* Error codes that drux_error_code() gives. A code not listed here may appear too
 * (the decoder tells several kinds of damage apart); drux_error_name() names them all. */
enum drux_error {
  DRUX_ERROR_GENERIC = 1,
  DRUX_ERROR_CORRUPTION = 20,          /* "Data corruption detected" */
  DRUX_ERROR_CHECKSUM = 22,            /* "Restored data doesn't match checksum" */
  DRUX_ERROR_MEMORY = 64,              /* "Allocation error : not enough memory" */
  DRUX_ERROR_DST_TOO_SMALL = 70,       /* "Destination buffer is too small" */
  DRUX_ERROR_SRC_SIZE_WRONG = 72,      /* "Src size is incorrect" */
  DRUX_ERROR_DST_NULL = 74,            /* NULL destination with a capacity above 0 */
  DRUX_ERROR_SRC_NULL = 105,           /* NULL source with a size above 0 */
  DRUX_ERROR_NOT_AN_IMAGE = 110,       /* shorter than the image header */
  DRUX_ERROR_IMAGE_TOO_LARGE = 111,    /* offsets beyond 32 bits */
  DRUX_ERROR_LEVEL = 112,              /* level outside DRUX_MIN_LEVEL..DRUX_MAX_LEVEL */
  DRUX_ERROR_SEGMENT_SIZE_WRONG = 113, /* a segment decodes to another size than announced */
  DRUX_ERROR_NOT_EXPANDED = 114        /* packing: a segment is not stored plainly */
};

/* ---- Versions and errors ------------------------------------------------------------ */

/* The library's version as "MAJOR.MINOR.PATCH"; may differ from DRUX_VERSION_STRING when
 * a program runs against another build of the shared library. */
DRUX_API const char *drux_version_string(void);

/* 1 when result is an error value, 0 when it is a byte count. */
DRUX_API unsigned drux_is_error(size_t result);

/* The error code result carries (see enum drux_error), 0 for a byte count. */
DRUX_API unsigned drux_error_code(size_t result);

/* A static, never NULL English text for result: the text undrux prints for the same
 * failure ("No error detected" for a byte count). */
DRUX_API const char *drux_error_name(size_t result);

/* ---- Segment streams ---------------------------------------------------------------- */

/* Decodes the whole segment stream src[0..src_size) into dst.
 * Returns the number of bytes written (at most dst_capacity) or an error value, such as
 * DRUX_ERROR_DST_TOO_SMALL when the stream decodes to more than dst_capacity. */
DRUX_API size_t drux_decompress_segment(void *dst, size_t dst_capacity, const void *src, size_t src_size);

/* The largest segment stream that packing src_size bytes can give, at any level: a
 * destination of this capacity never fails for lack of room. 0 when src_size is so large
 * that the bound does not fit in a size_t. */
DRUX_API size_t drux_compress_bound(size_t src_size);

/* Packs src[0..src_size) into one segment stream at dst, with its content checksums:
 * the same bytes `drux -LEVEL` writes for a segment of this content.
 * level is DRUX_MIN_LEVEL..DRUX_MAX_LEVEL. Returns the stream's size or an error value
 * (DRUX_ERROR_LEVEL, DRUX_ERROR_DST_TOO_SMALL, DRUX_ERROR_MEMORY, ...). Uses one thread. */
DRUX_API size_t drux_compress_segment(void *dst, size_t dst_capacity, const void *src, size_t src_size, int level);

/* drux_compress_segment with a thread count (0: one per processor) and checksums on
 * (checksum != 0, as drux writes by default) or off. Large inputs are cut into frames of
 * a size that depends on the level only, so the bytes never depend on the thread count. */
DRUX_API size_t drux_compress_segment_ex(void *dst, size_t dst_capacity, const void *src, size_t src_size,
                                         int level, unsigned threads, int checksum);

/* ---- Whole images ------------------------------------------------------------------- */

/* The size of the image that expanding packed[0..packed_size) gives: the header plus the
 * three segments' sizes announced in it. An error value when packed is shorter than the
 * header (DRUX_ERROR_NOT_AN_IMAGE) or the expanded image would need offsets beyond 32
 * bits (DRUX_ERROR_IMAGE_TOO_LARGE); drux_is_error() and drux_error_name() take it, as
 * a successful size is below 4 GiB. Reads the header only. */
DRUX_API unsigned long long drux_expanded_image_size(const void *packed, size_t packed_size);

/* Expands the packed image into dst, exactly the bytes undrux writes for it: the header,
 * rewritten to describe segments stored plainly one after the other, then the three
 * segments. Returns the expanded size or an error value.
 * failed_segment may be NULL; otherwise it receives the index (0..2) of the segment that
 * failed, or DRUX_NO_SEGMENT when the call succeeded or failed for another reason. A
 * segment whose stored range lies outside packed fails with DRUX_ERROR_SRC_SIZE_WRONG,
 * one that decodes to another size than announced with DRUX_ERROR_SEGMENT_SIZE_WRONG (or
 * DRUX_ERROR_DST_TOO_SMALL when it decodes to more). After a failure dst holds
 * unspecified bytes. */
DRUX_API size_t drux_expand_image(void *dst, size_t dst_capacity, const void *packed, size_t packed_size,
                                  unsigned *failed_segment);

/* A destination capacity that drux_pack_image never finds too small for this expanded
 * image, read from its header; the same error values as drux_pack_image for an image it
 * refuses, and 0 when the bound does not fit in a size_t. */
DRUX_API size_t drux_pack_image_bound(const void *image, size_t image_size);

/* Packs an expanded image (every segment stored plainly: stored size equal to size)
 * into dst, the bytes `drux -LEVEL -T THREADS` writes for it: the header with each
 * segment's offset and stored size rewritten, then the three segment streams in order,
 * each with checksums. threads 0 means one per processor; the bytes do not depend on it.
 * Returns the packed size or an error value: DRUX_ERROR_NOT_AN_IMAGE,
 * DRUX_ERROR_NOT_EXPANDED, DRUX_ERROR_SRC_SIZE_WRONG (a segment runs past the end of the
 * image), DRUX_ERROR_IMAGE_TOO_LARGE (the image, expanded or packed, would need offsets
 * beyond 32 bits: undrux could not expand it),
 * DRUX_ERROR_LEVEL, DRUX_ERROR_DST_TOO_SMALL, DRUX_ERROR_MEMORY. */
DRUX_API size_t drux_pack_image(void *dst, size_t dst_capacity, const void *image, size_t image_size, int level,
                                unsigned threads);

#ifdef __cplusplus
}
#endif

#endif /* DRUX_DRUX_H */
