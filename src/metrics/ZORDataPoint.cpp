/*
 * Renders a point as text without its kind, like [clicks,3,1].
 */
#include "metrics/ZORDataPoint.h"

std::string ZORDataPoint::description() const {
  return "[" + name_ + "," + value_.value_or("(null)") + "," + std::to_string(samples_) + "]";
}
