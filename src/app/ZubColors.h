#pragma once

#include "platform/Rgba.h"

// The application's palette. Each call returns a new opaque colour. Any thread.
class ZubColors {
 public:
  static platform::Rgba zubBlackColor();      // #1f1f1f
  static platform::Rgba zubNearBlackColor();  // #333333
  static platform::Rgba zubBlueColor();       // #2696bf
  static platform::Rgba zubHighlightColor();  // #3066ff
  static platform::Rgba zubGreyBlackColor();  // #444445
  static platform::Rgba zubMidGreyColor();    // #dedede
  static platform::Rgba zubLightGreyColor();  // #f2f1f1
  static platform::Rgba zubDarkGreyColor();   // #adabab
};
