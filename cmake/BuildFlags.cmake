# Every compiler and linker flag of the project.
#
# Debug is the configuration the programs' figures are measured in: every
# vector subscript is checked, as MSVC's debug library does, and stack
# canaries with pattern-filled locals stand in for MSVC's /RTC1.
# Release is plain optimised code without library checks.

option(VECTOR_SANITIZE "Add AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VECTOR_LIBCXX "Build against LLVM's libc++ (Clang) instead of the default library" OFF)

# ISO C++17 where a target asks for it, without the GNU extensions.
set(CMAKE_CXX_EXTENSIONS OFF)

# The programs, the platform layer and the test programs link this target,
# which carries every flag of the project; the tests' seams, the report's
# probe and the host brackets, which stand between a program and its
# libraries, do not, and build with the compiler's defaults.
add_library(vector_build_flags INTERFACE)
target_compile_features(vector_build_flags INTERFACE cxx_std_17)

if(MSVC)
  # CMake's MSVC defaults are already right: Debug is /Od /RTC1 with the debug
  # run-time library, which sets _ITERATOR_DEBUG_LEVEL=2; Release is /O2.
  target_compile_options(vector_build_flags INTERFACE /W4)
  return()
endif()

# The build types: Debug and Release are the ones the programs are meant
# in; the others take the debug configuration apart one step at a time, for
# the report (tools/report.py), each with a preset of its own. A name
# outside the list would build with no flags of its own at all.
set(VECTOR_BUILD_TYPES Debug Release Plain Checked OgChecked O3 DebugIterators ReleaseAligned
    O3Aligned)
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "The build type" FORCE)
  endif()
  set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS ${VECTOR_BUILD_TYPES})
  if(NOT CMAKE_BUILD_TYPE IN_LIST VECTOR_BUILD_TYPES)
    list(JOIN VECTOR_BUILD_TYPES ", " types)
    message(FATAL_ERROR "Unknown build type '${CMAKE_BUILD_TYPE}'; the build types are ${types}.")
  endif()
endif()

if(VECTOR_LIBCXX)
  # Every C++ target, the preloaded probe and seams too: they share the
  # programs' process, and so their standard library.
  add_compile_options(-stdlib=libc++)
  add_link_options(-stdlib=libc++)
  set(CMAKE_REQUIRED_FLAGS -stdlib=libc++)
endif()

# Each standard library has its own switch for checked subscripts, and
# ignores the others': the library in use is asked what it is.
include(CheckCXXSourceCompiles)
function(library_matches condition result)
  check_cxx_source_compiles("#include <version>
#if !(${condition})
#error not this library
#endif
int main() { return 0; }" ${result})
endfunction()

library_matches("defined(__GLIBCXX__)" VECTOR_LIBRARY_IS_LIBSTDCXX)
library_matches("defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 180000" VECTOR_LIBRARY_IS_LIBCXX_18)
library_matches("defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 15000" VECTOR_LIBRARY_IS_LIBCXX_15)
library_matches("defined(_LIBCPP_VERSION)" VECTOR_LIBRARY_IS_LIBCXX)
# The tests look for the check's failure message and for the function that
# a checked binary calls on failure.
if(VECTOR_LIBRARY_IS_LIBSTDCXX)
  set(subscript_checks -D_GLIBCXX_ASSERTIONS)
  set(VECTOR_CHECK_MESSAGE "__n < this->size()")
  set(VECTOR_CHECK_SYMBOL "__glibcxx_assert_fail")
elseif(VECTOR_LIBRARY_IS_LIBCXX_18)
  set(subscript_checks -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE)
  set(VECTOR_CHECK_MESSAGE "index out of bounds")
  set(VECTOR_CHECK_SYMBOL "__libcpp_verbose_abort")
elseif(VECTOR_LIBRARY_IS_LIBCXX_15)
  set(subscript_checks -D_LIBCPP_ENABLE_ASSERTIONS=1)
  set(VECTOR_CHECK_MESSAGE "index out of bounds")
  set(VECTOR_CHECK_SYMBOL "__libcpp_verbose_abort")
elseif(VECTOR_LIBRARY_IS_LIBCXX)
  set(subscript_checks -D_LIBCPP_DEBUG=0)  # 0: assertions only, no debug mode
  set(VECTOR_CHECK_MESSAGE "index out of bounds")
  set(VECTOR_CHECK_SYMBOL "__libcpp_debug_function")
else()
  message(FATAL_ERROR "No known switch for checked subscripts in this standard library: "
                      "the debug figures would measure unchecked code.")
endif()

# Each build type's flags, on the target alone: CMake's own per-type
# defaults (CMAKE_CXX_FLAGS_<TYPE>) are emptied, so that nothing else
# reaches the targets that do not link it.
set(stack_checks -fstack-protector-strong -ftrivial-auto-var-init=pattern)
set(VECTOR_FLAGS_Debug -O0 -g ${subscript_checks} ${stack_checks})
set(VECTOR_FLAGS_Release -O2 -DNDEBUG)
set(VECTOR_FLAGS_Plain -O0 -g)
set(VECTOR_FLAGS_Checked -O0 -g ${subscript_checks})
set(VECTOR_FLAGS_OgChecked -Og -g ${subscript_checks})
set(VECTOR_FLAGS_O3 -O3 -DNDEBUG)
# The report's control for code placement: every label (every branch
# target, so every loop head) at the start of a 64-byte line, nops ahead of
# each; main then starts on a line too, so that no code layout moves any of
# its code within a line. -falign-loops=64 would align only the loops the
# compiler rates hot (in loopbench the 10000 x 10000 nest's), leaving the
# others at one placement in every layout.
set(VECTOR_FLAGS_ReleaseAligned -O2 -DNDEBUG -falign-labels=64)
set(VECTOR_FLAGS_O3Aligned -O3 -DNDEBUG -falign-labels=64)
if(VECTOR_LIBRARY_IS_LIBSTDCXX)
  # The library's full debug mode: checked iterators too, like MSVC's
  # _ITERATOR_DEBUG_LEVEL=2. It changes the containers' layout (ABI).
  set(VECTOR_FLAGS_DebugIterators ${VECTOR_FLAGS_Debug} -D_GLIBCXX_DEBUG)
else()
  set(VECTOR_FLAGS_DebugIterators "")
  if(CMAKE_BUILD_TYPE STREQUAL "DebugIterators")
    message(FATAL_ERROR "The DebugIterators build type is libstdc++'s debug mode.")
  endif()
endif()
# They reach the link too, as CMake's own do: MinGW's stack protector needs
# its flag there to link its run-time.
foreach(type IN LISTS VECTOR_BUILD_TYPES)
  string(TOUPPER ${type} upper)
  set(CMAKE_CXX_FLAGS_${upper} "")
  target_compile_options(vector_build_flags INTERFACE
                         "$<$<CONFIG:${type}>:${VECTOR_FLAGS_${type}}>")
  target_link_options(vector_build_flags INTERFACE
                      "$<$<CONFIG:${type}>:${VECTOR_FLAGS_${type}}>")
endforeach()
target_compile_options(vector_build_flags INTERFACE -Wall -Wextra)
if(MINGW)
  # The .exe files then need no DLLs of the toolchain beside them.
  target_link_options(vector_build_flags INTERFACE -static)
endif()
if(VECTOR_SANITIZE)
  target_compile_options(vector_build_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vector_build_flags INTERFACE -fsanitize=address,undefined)
endif()
