# Cross building with Debian's cross compilers, running target programs under qemu-user.
# Included by the per-architecture files, which set DRUX_CROSS_TRIPLET and DRUX_CROSS_QEMU.
#
# DRUX_TARGET_ROOT names a folder holding the target's libxxhash and GoogleTest, unpacked
# from the target's Debian packages (tools/cross_test.sh makes it). The C and C++ runtime
# come from the cross compiler's own folder, /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DRUX_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${DRUX_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${DRUX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DRUX_CROSS_TRIPLET}-g++)

if(NOT DRUX_TARGET_ROOT)
  message(FATAL_ERROR "DRUX_TARGET_ROOT must name the folder with the target's libraries")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRUX_TARGET_ROOT)

set(CMAKE_FIND_ROOT_PATH ${DRUX_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${DRUX_TARGET_ROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "-isystem ${DRUX_TARGET_ROOT}/usr/include")

# pkg-config reads the target's .pc files and puts the folder in front of their paths.
set(ENV{PKG_CONFIG_LIBDIR} "${DRUX_TARGET_ROOT}/usr/lib/${DRUX_CROSS_TRIPLET}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${DRUX_TARGET_ROOT}")

# Tests, and test discovery, run the target's programs through the emulator. Libraries
# from the target folder are found through the build tree's run path.
# The tests that start the built tools exec the emulator by its full path.
find_program(DRUX_QEMU_PROGRAM ${DRUX_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRUX_QEMU_PROGRAM} -L /usr/${DRUX_CROSS_TRIPLET})
