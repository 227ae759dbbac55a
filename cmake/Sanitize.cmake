# Sanitized builds and the fuzzer.
#
# VELMORA_SANITIZE: a comma-separated list for -fsanitize=, e.g. "address,undefined". Everything
#   (plugin, PFFFT, tools, tests) is built with it. "undefined" also turns on float-cast-overflow,
#   and every report stops the process, so a test cannot pass over one. The plugin is then linked
#   without -Wl,--no-undefined: a sanitized shared object takes the sanitizer runtime from the
#   host executable that loads it. Tests that check how the plain shared object links skip.
# VELMORA_BUILD_FUZZER: also instruments everything for coverage and builds the libFuzzer
#   harness tests/fuzz (clang only).

set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined (see README)")
option(VELMORA_BUILD_FUZZER "Build the libFuzzer harness (clang; set VELMORA_SANITIZE too)" OFF)

set(VELMORA_SANITIZE_FLAGS "")
if(VELMORA_SANITIZE)
  set(VELMORA_SANITIZE_FLAGS -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer)
  if(VELMORA_SANITIZE MATCHES "undefined")
    list(APPEND VELMORA_SANITIZE_FLAGS -fsanitize=float-cast-overflow -fno-sanitize-recover=all)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # clang's function-type check exports a type descriptor per checked function type from
      # the shared object; the plugin makes no call through a mistyped function pointer that
      # this would catch, and the object keeps exporting lv2_descriptor alone.
      list(APPEND VELMORA_SANITIZE_FLAGS -fno-sanitize=function)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND VELMORA_SANITIZE_FLAGS -gline-tables-only)
  else()
    list(APPEND VELMORA_SANITIZE_FLAGS -g1)
  endif()
  add_compile_options(${VELMORA_SANITIZE_FLAGS})
  add_link_options(${VELMORA_SANITIZE_FLAGS})
  add_compile_definitions(VELMORA_SANITIZED_BUILD=1)
endif()

if(VELMORA_BUILD_FUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_BUILD_FUZZER needs clang (CC=clang CXX=clang++)")
  endif()
  # Edge counters only: tracing every comparison in the signal loops would cost the fuzzer
  # three quarters of its speed and tell it little.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
endif()

# Link options of the plugin's shared object that a sanitized build cannot keep.
function(velmora_plugin_link_checks target)
  if(NOT VELMORA_SANITIZE AND NOT VELMORA_BUILD_FUZZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# The sanitizer runtime that a host program which is not sanitized itself (lv2apply, ffmpeg,
# ...) must preload to load the sanitized plugin; empty when there is nothing to preload.
set(VELMORA_SANITIZER_PRELOAD "")
if(VELMORA_SANITIZE)
  if(VELMORA_SANITIZE MATCHES "address")
    set(runtime_clang libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    set(runtime_gcc libasan.so)
  else()
    set(runtime_clang libclang_rt.ubsan_standalone-${CMAKE_SYSTEM_PROCESSOR}.so)
    set(runtime_gcc libubsan.so)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(runtime ${runtime_clang})
  else()
    set(runtime ${runtime_gcc})
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE VELMORA_SANITIZER_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${VELMORA_SANITIZER_PRELOAD}" OR NOT EXISTS "${VELMORA_SANITIZER_PRELOAD}")
    message(WARNING "VELMORA_SANITIZE: no shared ${runtime}; outside hosts cannot load the plugin")
    set(VELMORA_SANITIZER_PRELOAD "")
  endif()
endif()

# Writes into `dir` one wrapper per outside host program (lv2apply, ffmpeg, ...): it runs the
# installed program with the sanitizer runtime preloaded, so that it can load the sanitized
# plugin. Tests put `dir` first on PATH; other programs (bash, python) stay untouched.
function(velmora_sanitizer_host_wrappers dir)
  if(NOT VELMORA_SANITIZER_PRELOAD)
    return()
  endif()
  foreach(host lv2apply lv2file ecasound ffmpeg jalv lv2info lv2bench)
    find_program(VELMORA_HOST_${host} ${host})
    if(VELMORA_HOST_${host})
      file(WRITE "${dir}/${host}" "#!/bin/sh\n"
           "export LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/outside-hosts.lsan.supp:print_suppressions=0\n"
           "LD_PRELOAD=${VELMORA_SANITIZER_PRELOAD}\${LD_PRELOAD:+:\$LD_PRELOAD} exec ${VELMORA_HOST_${host}} \"\$@\"\n")
      file(CHMOD "${dir}/${host}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endfunction()
