# Installs the library into a temporary prefix, moves the installed tree
# elsewhere, and builds and runs the README's first example against it twice:
# through find_package(Lumivex) and through pkg-config with a plain compiler
# call. Checks that only the public headers are installed, under
# include/lumivex/, and no program. Run with cmake -P and
#   BUILD_DIR   the build tree whose lib/ is installed
#   SOURCE_DIR  the project's source tree (for README.md)
#   WORK_DIR    a scratch folder, emptied first
#   CXX         the C++ compiler
#   EXTRA_FLAGS flags the library was built with that its users need too
#               (the sanitizers), separated by semicolons
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "failed (${code}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(staging "${WORK_DIR}/staging")
set(prefix "${WORK_DIR}/moved prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}/lib" --prefix "${staging}")
file(RENAME "${staging}" "${prefix}")

# Only the public headers, as <lumivex/...>; no program.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(file ${installed})
  if(file MATCHES "/bin/|^bin/|Flat\\.h$|Kernel\\.h$|Logistic\\.h$")
    message(FATAL_ERROR "installed but not for users: ${file}")
  endif()
endforeach()
if(NOT EXISTS "${prefix}/include/lumivex/NeuroBP.h")
  message(FATAL_ERROR "the headers are not under include/lumivex/: ${installed}")
endif()

# The README's first example, exactly as the README shows it.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "## A first example" start)
string(SUBSTRING "${readme}" ${start} -1 readme)
string(REGEX MATCH "```cpp\n(.*)" match "${readme}")
string(FIND "${CMAKE_MATCH_1}" "```" end)
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} example)
file(WRITE "${WORK_DIR}/example/main.cpp" "${example}")
string(REPLACE ";" " " extra "${EXTRA_FLAGS}")

# find_package(Lumivex) with CMAKE_PREFIX_PATH set to the moved prefix.
file(WRITE "${WORK_DIR}/example/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(example CXX)
find_package(Lumivex REQUIRED)
add_executable(example main.cpp)
target_link_libraries(example PRIVATE Lumivex::lumivex)
")
run(${CMAKE_COMMAND} -S "${WORK_DIR}/example" -B "${WORK_DIR}/cmake-build" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${extra}" "-DCMAKE_EXE_LINKER_FLAGS=${extra}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")

# pkg-config, asked for the flags of the moved tree.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "")
file(GLOB pcfile "${prefix}/*/pkgconfig/lumivex.pc" "${prefix}/*/*/pkgconfig/lumivex.pc")
get_filename_component(pcdir "${pcfile}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(${PKG_CONFIG} --cflags --libs lumivex)
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT flags MATCHES "moved prefix")
  message(FATAL_ERROR "pkg-config does not name the moved prefix: ${flags}")
endif()
# Nothing of its own beyond what pkg-config gives (and the sanitizers of a
# sanitizer build): the standard and the rounding come from lumivex.pc.
run(${CXX} ${EXTRA_FLAGS} "${WORK_DIR}/example/main.cpp" ${flags} -o "${WORK_DIR}/pkg-config-example")

# Both programs print 1 and write the 157-byte network file.
foreach(program "${WORK_DIR}/cmake-build/example" "${WORK_DIR}/pkg-config-example")
  file(REMOVE "${WORK_DIR}/or.net")
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(SIZE "${WORK_DIR}/or.net" size)
  if(NOT code EQUAL 0 OR NOT out STREQUAL "1\n" OR NOT size EQUAL 157)
    message(FATAL_ERROR "${program}: exit ${code}, output '${out}', or.net ${size} bytes\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
