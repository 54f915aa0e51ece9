# IBM Z, 64-bit and big-endian.
set(DRUX_CROSS_TRIPLET s390x-linux-gnu)
set(DRUX_CROSS_PROCESSOR s390x)
set(DRUX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
