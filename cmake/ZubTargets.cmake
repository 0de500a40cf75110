# Shared compile settings for every target of the project.

set(ZUB_WARNINGS -Wall -Wextra)
if(ZUB_WERROR)
  list(APPEND ZUB_WARNINGS -Werror)
endif()

set(ZUB_SANITIZER_FLAGS "")
if(ZUB_SANITIZE)
  set(ZUB_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                          -fno-sanitize-recover=undefined)
endif()

# zub_settings(target): warnings and sanitizers for one of our targets.
function(zub_settings target)
  target_compile_options(${target} PRIVATE ${ZUB_WARNINGS} ${ZUB_SANITIZER_FLAGS})
  if(ZUB_SANITIZE)
    target_link_options(${target} PRIVATE ${ZUB_SANITIZER_FLAGS})
  endif()
endfunction()

# zub_layer(name DIR dir DEPS ...): one library per layer, its sources found in its folder.
function(zub_layer name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zub_settings(${name})
  if(ZUB_SANITIZE)
    target_link_options(${name} INTERFACE ${ZUB_SANITIZER_FLAGS})
  endif()
endfunction()
