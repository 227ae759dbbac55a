# Cross-builds for 64-bit Arm Linux with Debian's cross toolchain (g++-aarch64-linux-gnu) and
# the arm64 development packages of the multiarch system (liblilv-dev:arm64 and the rest).
# The built programs, tests included, run on this machine through user-mode emulation
# (qemu-user): CTest and the test discovery start them through the emulator.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# scripts/cross-build.sh installs the toolchain and the packages and runs the build.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# GCC notes that passing some structures changed in GCC 10; nothing here links older objects.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Headers and libraries of the arm64 packages live in the host's own tree (/usr/include,
# /usr/lib/aarch64-linux-gnu); programs such as npm and pkg-config are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# -L / lets the emulator's loader find the arm64 libraries where multiarch installs them.
find_program(VELMORA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VELMORA_QEMU_AARCH64};-L;/")
