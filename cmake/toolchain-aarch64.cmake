# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# programs run on x86-64 under qemu-user (Debian's qemu-user):
#   cmake -S . -B build/portable-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
#     -DLUMIVEX_APPS=OFF -DLUMIVEX_TESTS=OFF -DLUMIVEX_EXAMPLES=OFF -DLUMIVEX_PORTABLE_SUMS=ON
#   qemu-aarch64 -L /usr/aarch64-linux-gnu build/portable-aarch64/tests/portable/portable_sums OUT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and headers of the target only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
