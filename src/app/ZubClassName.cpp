/*
 * Demangles a type's name and strips its qualifiers, falling back to the raw name.
 */
#include "app/ZubClassName.h"

#include <cxxabi.h>

#include <cstdlib>

std::string ZubClassName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  // The demangler allocates with malloc; name already holds a copy.
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}
