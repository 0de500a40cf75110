# Installs the build at BUILD_DIR into the scratch prefix PREFIX and checks the layout a desktop
# needs: the program, its web engine modules and resources where it looks for them, the desktop
# entry (valid, handling "zub" links) and the icon.
#
#   cmake -DBUILD_DIR=build/dev -DPREFIX=/tmp/zub-prefix -P tests/install/CheckInstall.cmake
if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake")
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed})")
endif()

foreach(file bin/zub
             lib/zub/zub-webkit.so
             lib/zub/web-process/zub-web-process.so
             share/zub/strings/en.json
             share/zub/art/icon_zub.svg
             share/zub/data/questions.json
             share/zub/model/Zub.model.json
             share/applications/zub.desktop
             share/icons/hicolor/scalable/apps/zub.svg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${PREFIX}/share/zub/art OR IS_DIRECTORY ${PREFIX}/share/zub/desktop)
  message(FATAL_ERROR "share/zub holds the wrong folders")
endif()

file(READ ${PREFIX}/share/applications/zub.desktop entry)
foreach(line "Exec=zub %u" "Icon=zub" "MimeType=x-scheme-handler/zub;")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/zub.desktop
                  RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
  endif()
else()
  message(STATUS "desktop-file-validate not found: the entry's syntax is not checked")
endif()

# The installed program runs from its prefix (its help needs nothing else).
execute_process(COMMAND ${PREFIX}/bin/zub --help RESULT_VARIABLE helped OUTPUT_QUIET)
if(NOT helped EQUAL 0)
  message(FATAL_ERROR "the installed zub --help failed (${helped})")
endif()
file(REMOVE_RECURSE ${PREFIX})
