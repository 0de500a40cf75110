/*
 * Builds the one-line text form of an entry, with its data points in order; without points it
 * shows "()".
 */
#include "metrics/ZORMetricEntry.h"

std::string ZORMetricEntry::description() const {
  std::string points = "(";
  for (size_t i = 0; i < dataPoints_.size(); ++i) {
    if (i > 0) points += ", ";
    points += dataPoints_[i].description();
  }
  points += ")";
  return "{" + program_ + " " + source_ + " " + std::to_string(timestampMillis_) + " " + points +
         "}";
}
