#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GVariant GVariant;

namespace ui {

// Reads the D-Bus bodies that the accessibility registry (AT-SPI) and the accessibility bus
// launcher send us, signals and replies. Any program on a bus can send a signal of any name with
// any body, so each reader checks the body's type before it takes anything out of it, and answers
// nothing for a body of another type. The bodies are borrowed. Any thread.
//
//   if (auto listener = AtSpiBodies::eventListener(parameters)) follow(*listener);
class AtSpiBodies {
 public:
  // A screen reader's request for events: its bus name and the event ("object:state-changed").
  struct EventListener {
    std::string bus;
    std::string event;
    bool operator==(const EventListener&) const = default;
  };
  // The registry's EventListenerRegistered / EventListenerDeregistered: "(ss...)" (newer
  // registries add the properties asked for after the two names).
  static std::optional<EventListener> eventListener(GVariant* body);
  // The registry's reply to GetRegisteredEvents: "(a(ss))".
  static std::optional<std::vector<EventListener>> registeredEvents(GVariant* body);
  // The launcher's reply to GetAddress: "(s)", a non-empty address.
  static std::optional<std::string> busAddress(GVariant* body);
  // The registry's reply to Embed: "((so))", the desktop's bus name and object path.
  static std::optional<std::pair<std::string, std::string>> embedded(GVariant* body);
};

}  // namespace ui
