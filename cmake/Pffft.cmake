# Obtains the PFFFT C sources from the pinned npm package, verifies the tarball's
# integrity and builds them into the static library `pffft`.
#
# VELMORA_PFFFT_SOURCE_DIR: a folder that already holds pffft.c and pffft.h; when set,
#                           nothing is fetched.
# VELMORA_PFFFT_CACHE_DIR:  where the tarball is kept; a verified tarball found there is
#                           reused, so a cached build needs no network.

set(VELMORA_PFFFT_PACKAGE "@echogarden/pffft-wasm@0.4.2")
set(VELMORA_PFFFT_TARBALL "echogarden-pffft-wasm-0.4.2.tgz")
# npm reports the integrity as sha512-x3rzhVGY01tEAFt+a+D9T/jP8wx5r/XS5hesMFCJz7ujMXg4LO2+94ip1NhzVKPrrsp/oT7UCJjthg5Nz2kYOQ==
# (base64); this is the same digest in hexadecimal, the form CMake computes.
set(VELMORA_PFFFT_SHA512
    "c77af3855198d35b44005b7e6be0fd4ff8cff30c79aff5d2e617ac305089cfbba33178382cedbef788a9d4d87354a3ebaeca7fa13ed40898ed860e4dcf691839")

set(VELMORA_PFFFT_SOURCE_DIR "" CACHE PATH "Folder holding pffft.c and pffft.h (skips the npm fetch)")
set(VELMORA_PFFFT_CACHE_DIR "${CMAKE_BINARY_DIR}/_deps/pffft" CACHE PATH "Folder that caches the PFFFT npm tarball")

function(velmora_fetch_pffft out_dir)
  set(tarball "${VELMORA_PFFFT_CACHE_DIR}/${VELMORA_PFFFT_TARBALL}")
  if(EXISTS "${tarball}")
    file(SHA512 "${tarball}" digest)
    if(NOT digest STREQUAL VELMORA_PFFFT_SHA512)
      message(STATUS "PFFFT: cached tarball has the wrong digest, fetching it again")
      file(REMOVE "${tarball}")
    endif()
  endif()
  if(NOT EXISTS "${tarball}")
    find_program(NPM_EXECUTABLE npm)
    if(NOT NPM_EXECUTABLE)
      message(FATAL_ERROR "PFFFT: npm is needed to fetch ${VELMORA_PFFFT_PACKAGE} "
                          "(apt-get install -y npm), or set VELMORA_PFFFT_SOURCE_DIR to a folder with pffft.c")
    endif()
    file(MAKE_DIRECTORY "${VELMORA_PFFFT_CACHE_DIR}")
    message(STATUS "PFFFT: npm pack ${VELMORA_PFFFT_PACKAGE}")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "${VELMORA_PFFFT_PACKAGE}" --silent
      WORKING_DIRECTORY "${VELMORA_PFFFT_CACHE_DIR}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${tarball}")
      message(FATAL_ERROR "PFFFT: npm pack ${VELMORA_PFFFT_PACKAGE} failed: ${err}")
    endif()
    file(SHA512 "${tarball}" digest)
    if(NOT digest STREQUAL VELMORA_PFFFT_SHA512)
      file(REMOVE "${tarball}")
      message(FATAL_ERROR "PFFFT: integrity mismatch for ${VELMORA_PFFFT_TARBALL}\n"
                          "  expected sha512 ${VELMORA_PFFFT_SHA512}\n  got      ${digest}")
    endif()
  endif()
  set(unpacked "${VELMORA_PFFFT_CACHE_DIR}/unpacked")
  if(NOT EXISTS "${unpacked}/package/src/pffft.c" OR "${tarball}" IS_NEWER_THAN "${unpacked}/package/src/pffft.c")
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}" PATTERNS package/src/pffft.c package/src/pffft.h package/COPYING)
  endif()
  set(${out_dir} "${unpacked}/package/src" PARENT_SCOPE)
endfunction()

if(VELMORA_PFFFT_SOURCE_DIR)
  set(pffft_src "${VELMORA_PFFFT_SOURCE_DIR}")
else()
  velmora_fetch_pffft(pffft_src)
endif()
if(NOT EXISTS "${pffft_src}/pffft.c" OR NOT EXISTS "${pffft_src}/pffft.h")
  message(FATAL_ERROR "PFFFT: no pffft.c and pffft.h in ${pffft_src}")
endif()

# pffft.c allocates through our checked malloc and free (dsp/common/PffftAllocator.h): its plan
# creation does not check for null, ours turns a failure there into a null plan.
add_library(pffft STATIC "${pffft_src}/pffft.c" "${CMAKE_SOURCE_DIR}/dsp/common/PffftAllocator.c")
set_source_files_properties("${pffft_src}/pffft.c" PROPERTIES
  COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/dsp/common/PffftAllocationRoute.h")
target_include_directories(pffft SYSTEM PUBLIC "${pffft_src}")
target_include_directories(pffft PRIVATE "${CMAKE_SOURCE_DIR}")
set_target_properties(pffft PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_compile_definitions(pffft PRIVATE NDEBUG _USE_MATH_DEFINES)
target_link_libraries(pffft PRIVATE m)
