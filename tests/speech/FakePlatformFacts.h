/*
 * Answers platform queries from public fields, so a test changes an answer by assigning a field,
 * before or between calls to the code under test. A guard object installs the shared instance when
 * built and clears it when destroyed.
 */
#pragma once

#include <memory>

#include "speech/KFPlatformFacts.h"

// Platform facts set by the test; installed as current for the life of a ScopedFacts.
class FakePlatformFacts : public KFPlatformFacts {
 public:
  Internet internetReachability() const override { return internet; }
  std::optional<std::string> radioAccessTechnology() const override { return radio; }
  std::optional<std::string> carrierName() const override { return carrier; }
  std::optional<Device> currentDevice() const override { return device; }
  std::string machineName() const override { return machine; }

  Internet internet = Internet::WiFi;
  std::optional<std::string> radio;
  std::optional<std::string> carrier;
  std::optional<Device> device = Device{"Linux", "6.1.0", "computer"};
  std::string machine = "x86_64";
};

class ScopedFacts {
 public:
  ScopedFacts() : facts(std::make_shared<FakePlatformFacts>()) {
    KFPlatformFacts::setCurrent(facts);
  }
  // Clears the current facts instead of putting back earlier ones, so two of these must not
  // overlap in one test.
  ~ScopedFacts() { KFPlatformFacts::setCurrent(nullptr); }
  FakePlatformFacts* operator->() { return facts.get(); }

  std::shared_ptr<FakePlatformFacts> facts;
};
