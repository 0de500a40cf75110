#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

// A link taken apart at its query: what comes before the "?", each parameter (split at "&" and
// at ";", since some programs that get links split at either), and the "#" part. Nothing is
// decoded or checked: text() gives back the link as it was. Pure; any thread.
//
//   auto link = ui::LinkParameters::parse("mailto:a@example.org?subject=Hi&attach=/etc/passwd");
//   link.parameters[1].name  // "attach"
struct LinkParameters {
  struct Parameter {
    // The character before it: "?" for the first, else "&" or ";".
    char separator = '?';
    std::string name;
    // Without the "=" (absent when the parameter has none).
    std::optional<std::string> value;
  };

  std::string base;
  std::vector<Parameter> parameters;
  std::optional<std::string> fragment;

  static LinkParameters parse(const std::string& url);
  std::string text() const;

  // A parameter's name as the program that gets the link may read it: percent-decoded, up to a
  // decoded NUL, "+" as a space, without surrounding spaces, lowercased (ASCII); the name as
  // written when it does not decode.
  static std::string readName(const std::string& name);
};

}  // namespace ui
