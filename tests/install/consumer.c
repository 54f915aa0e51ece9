/* SPDX-License-Identifier: MIT */
/* An embedder of libdrux: packs a buffer and an image, expands both back, and names the
 * error of a damaged image. Exits 0 when all of it behaves. */
#include <drux/drux.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char *what, size_t result) {
  fprintf(stderr, "consumer: %s: %s\n", what, drux_error_name(result));
  return 1;
}

static void put32(unsigned char *p, unsigned long value) {
  int k;
  for (k = 0; k < 4; ++k) p[k] = (unsigned char)(value >> (8 * k));
}

int main(void) {
  enum { kSize = 100000, kImageSize = DRUX_IMAGE_HEADER_SIZE + kSize };
  static unsigned char input[kSize], back[kSize], image[kImageSize], expanded[kImageSize];
  unsigned char *packed;
  size_t bound, size, imageBound;
  unsigned failed = 0;
  int i;

  if (strcmp(drux_version_string(), DRUX_VERSION_STRING) != 0) return fail("version differs", 0);
  for (i = 0; i < kSize; ++i) input[i] = (unsigned char)("library consumer "[i % 17] + (i / 4096) % 3);

  /* A segment stream and back. */
  bound = drux_compress_bound(kSize);
  packed = malloc(bound);
  if (packed == NULL) return 1;
  size = drux_compress_segment(packed, bound, input, kSize, DRUX_DEFAULT_LEVEL);
  if (drux_is_error(size)) return fail("compress", size);
  size = drux_decompress_segment(back, kSize, packed, size);
  if (drux_is_error(size)) return fail("decompress", size);
  if (size != kSize || memcmp(back, input, kSize) != 0) return fail("segment round trip differs", 0);
  free(packed);

  /* An image of one segment (the others empty) and back: laid out as expanded images
   * are, so that expanding gives back the very same bytes. */
  memset(image, 0, DRUX_IMAGE_HEADER_SIZE);
  put32(image + 16, DRUX_IMAGE_HEADER_SIZE); /* segment 0: file offset, size, stored size */
  put32(image + 24, kSize);
  put32(image + 96, kSize);
  put32(image + 32, kImageSize); /* segments 1 and 2: empty, at the end */
  put32(image + 48, kImageSize);
  memcpy(image + DRUX_IMAGE_HEADER_SIZE, input, kSize);
  imageBound = drux_pack_image_bound(image, kImageSize);
  if (drux_is_error(imageBound)) return fail("pack bound", imageBound);
  packed = malloc(imageBound);
  if (packed == NULL) return 1;
  size = drux_pack_image(packed, imageBound, image, kImageSize, 1, 0);
  if (drux_is_error(size)) return fail("pack image", size);
  if (drux_expanded_image_size(packed, size) != kImageSize) return fail("expanded size", 0);
  if (drux_expand_image(expanded, kImageSize, packed, size, &failed) != kImageSize) return fail("expand image", 0);
  if (memcmp(expanded, image, kImageSize) != 0) return fail("image round trip differs", 0);

  /* Damage: segment 0's stored size runs past the end of the image. */
  put32(packed + 96, (unsigned long)size);
  size = drux_expand_image(expanded, kImageSize, packed, size, &failed);
  if (!drux_is_error(size) || failed != 0 || strcmp(drux_error_name(size), "Src size is incorrect") != 0)
    return fail("damaged image was not refused as expected", size);
  free(packed);
  puts("consumer ok");
  return 0;
}
