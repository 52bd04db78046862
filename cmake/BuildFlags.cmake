# Every compiler and linker flag of the project.
#
# Debug is the configuration the programs' figures are measured in: every
# vector subscript is checked, as MSVC's debug library does, and stack
# canaries with pattern-filled locals stand in for MSVC's /RTC1.
# Release is plain optimised code without library checks.

option(VECTOR_SANITIZE "Add AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(MSVC)
  # CMake's MSVC defaults are already right: Debug is /Od /RTC1 with the debug
  # run-time library, which sets _ITERATOR_DEBUG_LEVEL=2; Release is /O2.
  add_compile_options(/W4)
else()
  set(CMAKE_CXX_FLAGS_DEBUG
      "-O0 -g -D_GLIBCXX_ASSERTIONS -fstack-protector-strong -ftrivial-auto-var-init=pattern")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
  add_compile_options(-Wall -Wextra)
  if(MINGW)
    # The .exe files then need no DLLs of the toolchain beside them.
    add_link_options(-static)
  endif()
  if(VECTOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
