/*
 * Defines the palette as red, green, blue and alpha fractions from 0 to 1. A hex digit pair is the
 * fraction times 255, rounded: 0.12 gives 30.6, so 31 or 1f.
 */
#include "app/ZubColors.h"

platform::Rgba ZubColors::zubBlackColor() { return {0.12, 0.12, 0.12, 1.0}; }
platform::Rgba ZubColors::zubNearBlackColor() { return {0.2, 0.2, 0.2, 1.0}; }
platform::Rgba ZubColors::zubBlueColor() { return {0.15, 0.59, 0.75, 1.0}; }
platform::Rgba ZubColors::zubHighlightColor() { return {0.19, 0.4, 1.0, 1.0}; }
platform::Rgba ZubColors::zubGreyBlackColor() { return {0.267, 0.267, 0.27, 1.0}; }
platform::Rgba ZubColors::zubMidGreyColor() { return {0.87, 0.87, 0.87, 1.0}; }
platform::Rgba ZubColors::zubLightGreyColor() { return {0.95, 0.945, 0.945, 1.0}; }
platform::Rgba ZubColors::zubDarkGreyColor() { return {0.68, 0.67, 0.67, 1.0}; }
