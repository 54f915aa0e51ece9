# 64-bit ARM, little-endian.
set(DRUX_CROSS_TRIPLET aarch64-linux-gnu)
set(DRUX_CROSS_PROCESSOR aarch64)
set(DRUX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
