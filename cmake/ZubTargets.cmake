# Shared compile settings for every target of the project.

set(ZUB_WARNINGS -Wall -Wextra)
if(ZUB_WERROR)
  list(APPEND ZUB_WARNINGS -Werror)
endif()

# A smaller build tree: the sanitizer builds run to gigabytes, most of it copies. Static libraries
# are thin archives that name their object files instead of holding a second copy; debug sections
# are compressed (debuggers and the sanitizers' symbolizers read them as they are); and programs
# keep their relative relocations packed, which the instrumented data tables otherwise multiply.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
# Links run a few at a time: linking a sanitizer build's program takes the linker 1.5-2 GB, and
# as many links as cores at once can run a machine out of memory (the kernel then kills one and
# the build fails). One link per 4 GB of memory, or ZUB_LINK_JOBS.
cmake_host_system_information(RESULT zub_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR zub_default_link_jobs "${zub_memory_mib} / 4096")
if(zub_default_link_jobs LESS 1)
  set(zub_default_link_jobs 1)
endif()
set(ZUB_LINK_JOBS ${zub_default_link_jobs} CACHE STRING "How many links may run at once")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zub_link=${ZUB_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK zub_link)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The linker: mold, else lld, where installed (scripts/setup installs mold). The sanitizer builds'
# programs are large: GNU ld takes about twice the CPU time of either on them, and being
# single-threaded, several times the wall time. ZUB_LINKER names one (mold, lld, gold, bfd), or
# "default" for the compiler's own choice.
set(ZUB_LINKER "" CACHE STRING "Linker (empty: mold or lld if installed; default: the compiler's)")
if(ZUB_LINKER STREQUAL "")
  set(zub_linkers mold lld)
elseif(ZUB_LINKER STREQUAL "default")
  set(zub_linkers "")
else()
  set(zub_linkers ${ZUB_LINKER})
endif()
set(zub_linker default)
foreach(linker IN LISTS zub_linkers)
  check_linker_flag(CXX -fuse-ld=${linker} ZUB_LINKS_WITH_${linker})
  if(ZUB_LINKS_WITH_${linker})
    add_link_options(-fuse-ld=${linker})
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${linker})
    set(zub_linker ${linker})
    break()
  elseif(ZUB_LINKER)
    message(FATAL_ERROR "ZUB_LINKER=${ZUB_LINKER}: the compiler cannot link with it")
  endif()
endforeach()

check_cxx_compiler_flag(-gz ZUB_HAS_COMPRESSED_DEBUG)
check_linker_flag(CXX -gz ZUB_LINKS_COMPRESSED_DEBUG_${zub_linker})
# Packed relative relocations with GNU ld only: mold 1.10 writes them without the C library
# version that announces them (the program then does not load), and lld 14 does not know them.
if(zub_linker MATCHES "^(default|bfd)$")
  check_linker_flag(CXX -Wl,-z,pack-relative-relocs ZUB_LINKS_PACKED_RELOCS_${zub_linker})
  if(ZUB_LINKS_PACKED_RELOCS_${zub_linker})
    add_link_options(-Wl,-z,pack-relative-relocs)
  endif()
endif()
if(ZUB_HAS_COMPRESSED_DEBUG AND ZUB_LINKS_COMPRESSED_DEBUG_${zub_linker})
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# How much debug information the Debug and RelWithDebInfo builds carry: "full" (-g, for a
# debugger), or "lines" (each instruction's function, file and line only: what the sanitizers'
# reports and backtraces show; scripts/test builds its trees so, which takes a good part off
# their compile and link time).
set(ZUB_DEBUG_INFO full CACHE STRING "Debug information: full or lines")
set_property(CACHE ZUB_DEBUG_INFO PROPERTY STRINGS full lines)
if(ZUB_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config}
                           "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
elseif(NOT ZUB_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ZUB_DEBUG_INFO is full or lines, not ${ZUB_DEBUG_INFO}")
endif()

# One set of sanitizers for the whole build: every library and program compiles and links with the
# same flags, so that nothing links an instrumented library without the sanitizer runtime.
set(ZUB_SANITIZER_COMPILE_FLAGS "")
set(ZUB_SANITIZER_LINK_FLAGS "")
set(zub_sanitizer_modes 0)
foreach(mode ZUB_SANITIZE ZUB_TSAN ZUB_FUZZ)
  if(${mode})
    math(EXPR zub_sanitizer_modes "${zub_sanitizer_modes} + 1")
  endif()
endforeach()
if(zub_sanitizer_modes GREATER 1)
  message(FATAL_ERROR "ZUB_SANITIZE, ZUB_TSAN and ZUB_FUZZ exclude each other: choose one")
endif()

if(ZUB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZUB_FUZZ needs clang (use the `fuzz` preset)")
  endif()
  # Coverage feedback from all of our code; the fuzzer's main is linked only into fuzz_* targets.
  set(ZUB_SANITIZER_COMPILE_FLAGS -fsanitize=fuzzer-no-link,address,undefined
                                  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(ZUB_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
elseif(ZUB_TSAN)
  set(ZUB_SANITIZER_COMPILE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(ZUB_SANITIZER_LINK_FLAGS -fsanitize=thread)
elseif(ZUB_SANITIZE)
  set(ZUB_SANITIZER_COMPILE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                                  -fno-sanitize-recover=undefined)
  set(ZUB_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()

# zub_settings(target): warnings and sanitizers for one of our targets.
function(zub_settings target)
  target_compile_options(${target} PRIVATE ${ZUB_WARNINGS} ${ZUB_SANITIZER_COMPILE_FLAGS})
  if(ZUB_SANITIZER_LINK_FLAGS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      # Whatever links an instrumented library links the sanitizer runtime too.
      target_link_options(${target} INTERFACE ${ZUB_SANITIZER_LINK_FLAGS})
    else()
      target_link_options(${target} PRIVATE ${ZUB_SANITIZER_LINK_FLAGS})
    endif()
  endif()
endfunction()

# zub_layer(name DIR dir DEPS ... [EXCLUDE regex]): one library per layer, its sources found in
# its folder (but for those whose path matches EXCLUDE: a module built on its own).
function(zub_layer name)
  cmake_parse_arguments(ARG "" "DIR;EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zub_settings(${name})
  zub_unity_build(${name} ${sources})
endfunction()

# Unity builds (ZUB_UNITY_BUILD, which scripts/test sets): a library's sources compiled up to 16 to
# a unit, which parses and instantiates what they share once instead of once each (they compile in
# about a quarter of the time). Only the sources that define nothing of their own at file scope
# are combined: whatever one keeps to itself (an unnamed namespace, static or constexpr names,
# file-scope using, macros) could clash with a neighbour's in the same unit, so those sources
# compile alone as before. The check reads the sources when the tree is configured.
option(ZUB_UNITY_BUILD "Compile the libraries' sources several to a unit where they allow it" OFF)
set(ZUB_FILE_SCOPE_NAMES "(^|\n)(namespace \\{|static |using |#define|constexpr |const |typedef )")
function(zub_unity_build target)
  if(NOT ZUB_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  foreach(source IN LISTS ARGN)
    file(READ ${source} text)
    if(text MATCHES "${ZUB_FILE_SCOPE_NAMES}")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
