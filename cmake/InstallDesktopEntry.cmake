# Install step: the desktop entry (ZUB_DESKTOP_ENTRY) with the installed program's absolute path
# in Exec and TryExec, written to ZUB_DESKTOP_ENTRY_MADE and installed into ZUB_APPLICATIONS_DIR
# under the prefix (DESTDIR honoured). The path is written as the desktop entry format asks: in
# Exec quoted when it holds a reserved character, with "%" doubled; in both with the format's
# escapes.
if(IS_ABSOLUTE "${ZUB_BINDIR}")
  set(program "${ZUB_BINDIR}/zub")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${ZUB_BINDIR}/zub")
endif()
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the prefix ${CMAKE_INSTALL_PREFIX} holds a line break or a tab, which a "
                      "desktop entry cannot name; install into another prefix")
endif()

# Exec: an argument with a reserved character goes in double quotes, inside which ", `, $ and \
# take a backslash; "%" is a field code unless doubled.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
set(reserved " \"'\\><~|&;$*?#()`")
string(LENGTH "${reserved}" count)
math(EXPR last "${count} - 1")
set(quote FALSE)
foreach(index RANGE ${last})
  string(SUBSTRING "${reserved}" ${index} 1 character)
  string(FIND "${exec}" "${character}" at)
  if(NOT at EQUAL -1)
    set(quote TRUE)
  endif()
endforeach()
if(quote)
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# Every value: a backslash is written twice.
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\\" "\\\\" tryExec "${program}")

file(READ "${ZUB_DESKTOP_ENTRY}" entry)
foreach(key Exec TryExec)
  string(FIND "${entry}" "\n${key}=zub" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${ZUB_DESKTOP_ENTRY} has no line \"${key}=zub\"")
  endif()
endforeach()
string(REPLACE "\nExec=zub" "\nExec=${exec}" entry "${entry}")
string(REPLACE "\nTryExec=zub" "\nTryExec=${tryExec}" entry "${entry}")
file(WRITE "${ZUB_DESKTOP_ENTRY_MADE}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZUB_APPLICATIONS_DIR}" TYPE FILE
     FILES "${ZUB_DESKTOP_ENTRY_MADE}")
