#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/View.h"

namespace ui {

// Class-wide settings of one kind of object, chosen by the class of the view they apply to and,
// optionally, by the class of a view that contains it: the phone framework's appearance proxies.
// A proxy is a `Settings` value; asking twice for the same classes gives the same proxy. Where
// several proxies apply to one view, their settings are combined in the order the proxies were
// first asked for, so the later one wins; the object's own settings win over all of them. Main
// loop only.
//
//   NavigationBar::appearance<HelpBar>().setTitleTextAttributes(attributes);
template <class Settings>
class Appearance {
 public:
  static Appearance& shared() {
    static Appearance* instance = new Appearance();  // lives as long as the process
    return *instance;
  }

  // The proxy for views of class `V` (and its subclasses).
  template <class V>
  Settings& forClass() {
    return proxy(typeid(V), typeid(void), [](const View& view) { return isA<V>(view); });
  }

  // The proxy for views of class `V` that are, or lie inside, a view of class `Container`.
  template <class V, class Container>
  Settings& forClassContainedIn() {
    return proxy(typeid(V), typeid(Container), [](const View& view) {
      if (!isA<V>(view)) return false;
      if (isA<Container>(view)) return true;
      for (auto v = view.superview(); v; v = v->superview()) {
        if (dynamic_cast<const Container*>(v.get()) != nullptr) return true;
      }
      return false;
    });
  }

  // Calls `visit` with the settings of every proxy that applies to `view`, oldest first.
  void forEachApplying(const View& view, const std::function<void(const Settings&)>& visit) const {
    for (const auto& entry : entries_) {
      if (entry->matches(view)) visit(entry->settings);
    }
  }

  // Forgets every proxy (for tests).
  void reset() { entries_.clear(); }

 private:
  // Whether `view` is a `T`. Every view is a `View`: that case needs no cast (and compilers warn
  // when a cast that cannot fail is compared with null).
  template <class T>
  static bool isA(const View& view) {
    if constexpr (std::is_base_of_v<T, View>) {
      return true;
    } else {
      return dynamic_cast<const T*>(&view) != nullptr;
    }
  }

  struct Entry {
    std::type_index viewClass;
    std::type_index containerClass;
    std::function<bool(const View&)> matches;
    Settings settings;
  };

  Settings& proxy(std::type_index viewClass, std::type_index containerClass,
                  std::function<bool(const View&)> matches) {
    for (auto& entry : entries_) {
      if (entry->viewClass == viewClass && entry->containerClass == containerClass) {
        return entry->settings;
      }
    }
    entries_.push_back(
        std::make_unique<Entry>(Entry{viewClass, containerClass, std::move(matches), Settings{}}));
    return entries_.back()->settings;
  }

  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace ui
