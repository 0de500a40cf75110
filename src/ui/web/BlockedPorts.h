#pragma once

#include <algorithm>
#include <array>

namespace ui {

// The ports that web pages never reach, whatever the address: those of services that are not the
// web (mail, news, remote shells, printers, chat), which a page could otherwise talk to in their
// own protocols. The list is the one the Fetch standard calls bad ports, which the web engine
// refuses without a word. Any thread.
class BlockedPorts {
 public:
  static bool contains(int port) { return std::binary_search(kPorts.begin(), kPorts.end(), port); }

 private:
  static constexpr std::array<int, 79> kPorts = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,  43,
      53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115, 117,
      119,  123,  135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515, 526,
      530,  531,  532,  540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995, 1719,
      1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6697};
};

}  // namespace ui
