#include "metrics/ZOREncodedMetricEntry.h"

#include <stdexcept>

#include "metrics/ZORMetricEntryEncoder.h"

ZOREncodedMetricEntry::ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry) {
  size_t size = ZORMetricEntryEncoder::messageSize(metricEntry);
  data_.reserve(size);
  ZORMetricEntryEncoder::appendMessage(metricEntry, size, data_);
}

int ZOREncodedMetricEntry::getDataType(int dataPointType) {
  if (static_cast<unsigned>(dataPointType) >= 4) {
    throw std::invalid_argument("dataPointType is invalid");
  }
  return dataPointType;
}
