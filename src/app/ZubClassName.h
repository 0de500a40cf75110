#pragma once

#include <string>
#include <typeinfo>

// The unqualified name of an object's dynamic class ("ZubConversationViewController"), the name
// under which screens are timed in the metrics. Any thread.
std::string ZubClassName(const std::type_info& type);

template <class T>
std::string ZubClassNameOf(const T& object) {
  return ZubClassName(typeid(object));
}
