# One interface target that carries the warning and sanitizer settings of every target.
add_library(nimb_settings INTERFACE)
target_compile_options(nimb_settings INTERFACE -Wall -Wextra)
if(NIMB_WERROR)
  target_compile_options(nimb_settings INTERFACE -Werror)
endif()
target_compile_definitions(nimb_settings INTERFACE NIMB_RHINO_VERSION=${NIMB_RHINO_VERSION})
if(NIMB_SANITIZE)
  target_compile_options(nimb_settings INTERFACE -fsanitize=${NIMB_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(nimb_settings INTERFACE -fsanitize=${NIMB_SANITIZE})
endif()
# The fuzz build (clang): everything instrumented for libFuzzer's coverage, with AddressSanitizer
# and UndefinedBehaviorSanitizer (float-cast-overflow included); any report ends the run.
if(NIMB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NIMB_FUZZ needs clang (e.g. CC=clang CXX=clang++)")
  endif()
  target_compile_options(nimb_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                 -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  target_link_options(nimb_settings INTERFACE -fsanitize=address,undefined)
endif()
