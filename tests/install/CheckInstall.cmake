# Installs the build at BUILD_DIR into the scratch prefix PREFIX and checks the layout a desktop
# needs: the program, its web engine modules and resources where it looks for them, and none of
# them in share/zub (with the prefix ~/.local that is the user's own data folder); the desktop
# entry (valid, handling "zub" links, naming the installed program by its absolute path, quoted
# when the prefix holds a space) and the icon.
#
#   cmake -DBUILD_DIR=build/dev -DPREFIX=/tmp/zub-prefix -P tests/install/CheckInstall.cmake
if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake")
endif()
find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(STATUS "desktop-file-validate not found: the entry's syntax is not checked")
endif()

# Installs into `prefix` and checks what is there; `exec` is the entry's Exec line expected.
function(check_install prefix exec)
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix "${prefix}"
                  RESULT_VARIABLE installed OUTPUT_QUIET)
  if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix \"${prefix}\" failed (${installed})")
  endif()

  foreach(file bin/zub
               lib/zub/zub-webkit.so
               lib/zub/web-process/zub-web-process.so
               lib/zub/resources/strings/en.json
               lib/zub/resources/art/icon_zub.svg
               lib/zub/resources/data/questions.json
               lib/zub/resources/model/Zub.model.json
               share/applications/zub.desktop
               share/icons/hicolor/scalable/apps/zub.svg)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "missing after install: ${file}")
    endif()
  endforeach()
  if(IS_DIRECTORY "${prefix}/lib/zub/resources/desktop")
    message(FATAL_ERROR "lib/zub/resources holds the wrong folders")
  endif()
  # Program files and the user's data in separate folders: share/zub is XDG_DATA_HOME/zub when
  # the prefix is ~/.local.
  if(EXISTS "${prefix}/share/zub")
    message(FATAL_ERROR "the install wrote into share/zub, the folder of the user's own data")
  endif()

  file(READ "${prefix}/share/applications/zub.desktop" entry)
  # Zub does not complete the desktop's startup notification: an entry that promised it would
  # keep the launcher's busy cursor up until the launcher gave up waiting.
  foreach(line "\n${exec}\n" "\nTryExec=${prefix}/bin/zub\n" "\nIcon=zub\n"
               "\nMimeType=x-scheme-handler/zub;\n" "\nStartupNotify=false\n")
    string(FIND "${entry}" "${line}" at)
    if(at EQUAL -1)
      string(STRIP "${line}" shown)
      message(FATAL_ERROR "the desktop entry lacks \"${shown}\":\n${entry}")
    endif()
  endforeach()

  if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} "${prefix}/share/applications/zub.desktop"
                    RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
      message(FATAL_ERROR "desktop-file-validate: ${said}")
    endif()
  endif()

  # The installed program runs from its prefix (its help needs nothing else).
  execute_process(COMMAND "${prefix}/bin/zub" --help RESULT_VARIABLE helped OUTPUT_QUIET)
  if(NOT helped EQUAL 0)
    message(FATAL_ERROR "the installed zub --help failed (${helped})")
  endif()
  file(REMOVE_RECURSE "${prefix}")
endfunction()

check_install("${PREFIX}" "Exec=${PREFIX}/bin/zub %u")
check_install("${PREFIX}/a prefix with spaces" "Exec=\"${PREFIX}/a prefix with spaces/bin/zub\" %u")
file(REMOVE_RECURSE "${PREFIX}")
