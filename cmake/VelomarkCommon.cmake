# One configuration target carried by every target of the project: language level,
# warnings, Qt strictness and the optional sanitizer build.
add_library(velomark_common INTERFACE)
target_compile_features(velomark_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(velomark_common INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
target_compile_definitions(velomark_common INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

if(VELOMARK_SANITIZE)
  target_compile_options(velomark_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velomark_common INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer, so it is a build of its
# own; frame pointers keep the two stacks of a report complete.
if(VELOMARK_TSAN)
  if(VELOMARK_SANITIZE)
    message(FATAL_ERROR "VELOMARK_TSAN and VELOMARK_SANITIZE exclude each other: use two build folders")
  endif()
  target_compile_options(velomark_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velomark_common INTERFACE -fsanitize=thread)
endif()

# Adds one program per source file found in DIR (used for benchmarks).
function(velomark_glob_sources out)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
