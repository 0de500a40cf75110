/*
 * Checks the bytes that metric entries and batches are encoded to. An entry is encoded once into
 * its own bytes, a batch gathers such encoded entries in one buffer, and the batch encoder puts
 * the device fields in front of them. Some tests compare with fixed byte strings, others parse the
 * result or build the same message with the protobuf library and require equal bytes. Further
 * tests follow the batch's buffer as it is reused, shrunk and released.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZOREncodedMetricBatch.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORMetricBatch.h"
#include "metrics/ZORMetricEntry.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace {

// Takes ints because values above 0x7F do not fit a signed char without a narrowing error in a
// braced list.
std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) result += static_cast<char>(value);
  return result;
}

std::string serialised(const ZOREncodedMetricEntry& entry) { return entry.metricEntryData(); }

// Parsing also fails when a required field is missing, so a success says that the message is
// complete. A failure is recorded but does not end the calling test.
metrics::MetricEntryMessage parsed(const ZOREncodedMetricEntry& entry) {
  metrics::MetricEntryMessage message;
  EXPECT_TRUE(message.ParseFromString(entry.metricEntryData()));
  return message;
}

metrics::MetricBatchMessage parsed(const ZOREncodedMetricBatch& batch) {
  metrics::MetricBatchMessage message;
  EXPECT_TRUE(message.ParseFromString(batch.metricBatchData()));
  return message;
}

// The entry with program "P", source "S" and time 1000, and below it the one point used with it.
// Several tests join the two, so a change here affects all of them.
const std::string kEntryBytes = bytes({0x08, 0xE8, 0x07, 0x12, 0x01, 0x50, 0x1A, 0x01, 0x53});
const std::string kPointBytes = bytes({0x0A, 0x01, 0x6E, 0x12, 0x01, 0x31, 0x18, 0x01, 0x20, 0x01});

}  // namespace

TEST(ZOREncodedMetricEntryTest, BareEntryGoldenBytes) {
  ZOREncodedMetricEntry entry(ZORMetricEntry("P", "S", 1000, {}));
  EXPECT_EQ(serialised(entry), kEntryBytes);
  EXPECT_EQ(entry.byteSize(), 9);
}

TEST(ZOREncodedMetricEntryTest, EntryWithOneTimerPointGoldenBytes) {
  ZOREncodedMetricEntry entry(ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)}));
  EXPECT_EQ(serialised(entry), kEntryBytes + bytes({0x22, 0x0A}) + kPointBytes);
  // 9 bytes of entry, 2 bytes that announce the point and 10 bytes of point make 21.
  EXPECT_EQ(entry.byteSize(), 21);
}

TEST(ZOREncodedMetricBatchTest, BatchGoldenBytes) {
  ZORMetricBatch batch;
  batch.addEncodedMetricEntry(
      ZOREncodedMetricEntry(ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)})));
  batch.setDeviceSerialNumber("S1");
  batch.setDeviceType("T");
  batch.setDeviceInfoMap(ZORMetricBatch::DeviceInfoMap{{"k", "v"}});
  std::string expected = bytes({0x0A, 0x02, 0x53, 0x31, 0x12, 0x01, 0x54, 0x22, 0x06, 0x0A, 0x01,
                                0x6B, 0x12, 0x01, 0x76, 0x2A, 0x15}) +
                         kEntryBytes + bytes({0x22, 0x0A}) + kPointBytes;
  ZOREncodedMetricBatch encoded(batch);
  EXPECT_EQ(encoded.metricBatchData(), expected);
  // 17 bytes of device fields and entry framing come before the 21 bytes of the entry.
  EXPECT_EQ(encoded.metricBatchData().size(), 38u);
  // Counts the entry's own bytes, without device fields and framing.
  EXPECT_EQ(batch.batchSizeInBytes(), 21);
  EXPECT_EQ(encoded.metricBatchData(), expected) << "each call serialises afresh";
}

TEST(ZOREncodedMetricEntryTest, SampleCountIsCutToItsLow32Bits) {
  struct Case {
    int64_t samples;
    int32_t sent;
    size_t varintBytes;
  };
  // Only the low 32 bits are sent: 2^32 + 5 becomes 5, and 2^31 becomes the smallest 32-bit
  // number. Protobuf extends a negative int32 to 64 bits before writing it, which takes 10 bytes
  // whatever its size.
  const Case cases[] = {
      {(int64_t{1} << 32) + 5, 5, 1},
      {int64_t{1} << 31, std::numeric_limits<int32_t>::min(), 10},
      {-1, -1, 10},
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    ZOREncodedMetricEntry entry(
        ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", c.samples, COUNTER)}));
    const auto message = parsed(entry);
    ASSERT_EQ(message.datapoint_size(), 1);
    EXPECT_EQ(message.datapoint(0).samplesize(), c.sent) << c.samples;
    // key, length and text of name and value; key and varint; key and type
    EXPECT_EQ(message.datapoint(0).ByteSizeLong(), 3 + 3 + 1 + c.varintBytes + 2) << c.samples;
  }
}

TEST(ZOREncodedMetricEntryTest, PointsWithoutValueAreLeftOutAndEmptyValuesKept) {
  ZOREncodedMetricEntry entry(
      ZORMetricEntry("P", "S", 1000,
                     {ZORDataPoint("gone", std::nullopt, 1, CLICKSTREAM),
                      ZORDataPoint("empty", "", 1, DISCRETE), ZORDataPoint("c", "2", 3, COUNTER)}));
  const auto message = parsed(entry);
  // The point without a value is skipped, so the points after it move up by one; the empty value
  // stays and is marked as present.
  ASSERT_EQ(message.datapoint_size(), 2);
  EXPECT_EQ(message.datapoint(0).name(), "empty");
  EXPECT_TRUE(message.datapoint(0).has_value());
  EXPECT_EQ(message.datapoint(0).value(), "");
  EXPECT_EQ(message.datapoint(0).type(), metrics::DataPointMessage::DISCRETE);
  EXPECT_EQ(message.datapoint(1).type(), metrics::DataPointMessage::COUNTER);
  EXPECT_EQ(message.datapoint(1).samplesize(), 3);
  EXPECT_TRUE(message.IsInitialized());
}

TEST(ZOREncodedMetricEntryTest, EntryWhosePointsAllLackValuesKeepsItsHeader) {
  ZOREncodedMetricEntry entry(
      ZORMetricEntry("P", "S", 1000, {ZORDataPoint("a", std::nullopt, 1, CLICKSTREAM)}));
  // With its one point skipped the entry must equal a bare one, with no empty point in its place.
  EXPECT_EQ(serialised(entry), kEntryBytes);
}

TEST(ZOREncodedMetricEntryTest, TextStopsAtTheFirstNul) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows in the string; a plain literal would be cut before
  // it reached the constructor. Encoding then cuts each text, so the result equals that of "P",
  // "n" and "1".
  ZOREncodedMetricEntry entry(
      ZORMetricEntry("P\0x"s, "S", 1000, {ZORDataPoint("n\0y"s, "1\0z"s, 1, TIMER)}));
  EXPECT_EQ(serialised(entry), kEntryBytes + bytes({0x22, 0x0A}) + kPointBytes);
}

TEST(ZOREncodedMetricEntryTest, KindsOutsideTheWireEnumAreRejected) {
  // The four known kinds have the same numbers on the wire and pass through unchanged.
  for (int kind : {0, 1, 2, 3}) EXPECT_EQ(ZOREncodedMetricEntry::getDataType(kind), kind);
  for (int kind : {4, -1, 100}) {
    try {
      // The constructor encodes at once, so it is what throws; reaching the next line means that
      // the kind got through.
      ZOREncodedMetricEntry entry(ZORMetricEntry("P", "S", 1, {ZORDataPoint("n", "1", 1, kind)}));
      ADD_FAILURE() << "kind " << kind << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "dataPointType is invalid");
    }
  }
}

TEST(ZOREncodedMetricBatchTest, NoTagNoMetadataForAnEmptyMapAndDeviceTypeAlwaysPresent) {
  ZORMetricBatch batch;
  batch.setDeviceSerialNumber("S1");
  batch.setDeviceType("");
  batch.setDeviceInfoMap(ZORMetricBatch::DeviceInfoMap{});
  // An empty map adds no bytes, while the empty device type is still written as a field of length
  // 0.
  EXPECT_EQ(ZOREncodedMetricBatch(batch).metricBatchData(),
            bytes({0x0A, 0x02, 0x53, 0x31, 0x12, 0x00}));
}

TEST(ZOREncodedMetricBatchTest, MissingDeviceFieldsStillMakeACompleteMessage) {
  ZORMetricBatch batch;
  ZOREncodedMetricBatch encoded(batch);
  EXPECT_TRUE(parsed(encoded).IsInitialized());
  // Both device fields were left unset and are written as empty, since the message would be
  // incomplete without them.
  EXPECT_EQ(encoded.metricBatchData(), bytes({0x0A, 0x00, 0x12, 0x00}));
}

TEST(ZOREncodedMetricBatchTest, EntriesKeepTheirOrderAndStayUnchanged) {
  auto first = std::make_shared<ZOREncodedMetricEntry>(ZORMetricEntry("P", "S", 1000, {}));
  auto second = std::make_shared<ZOREncodedMetricEntry>(
      ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)}));
  ZORMetricBatch batch;
  batch.setDeviceSerialNumber("S1");
  batch.setDeviceType("T");
  batch.addEncodedMetricEntry(*first);
  batch.addEncodedMetricEntry(*second);
  ZOREncodedMetricBatch encoded(batch);
  const auto message = parsed(encoded);
  ASSERT_EQ(message.metricentry_size(), 2);
  EXPECT_EQ(message.metricentry(0).datapoint_size(), 0);
  EXPECT_EQ(message.metricentry(1).datapoint_size(), 1);
  // Adding an entry to a batch must leave the entry's own bytes alone.
  EXPECT_EQ(serialised(*first), kEntryBytes);
  EXPECT_FALSE(message.has_tag());
}

TEST(ZORMetricBatchTest, NewBatchIsEmptyAndEntriesAddUp) {
  ZORMetricBatch batch;
  EXPECT_EQ(batch.encodedMetricEntryCount(), 0u);
  EXPECT_EQ(batch.batchSizeInBytes(), 0);
  EXPECT_FALSE(batch.containsUserMetrics());
  // Unset fields are absent, which differs from being set to an empty value.
  EXPECT_FALSE(batch.deviceSerialNumber());
  EXPECT_FALSE(batch.deviceType());
  EXPECT_FALSE(batch.deviceInfoMap());
  auto nine = std::make_shared<ZOREncodedMetricEntry>(ZORMetricEntry("P", "S", 1000, {}));
  auto twentyOne = std::make_shared<ZOREncodedMetricEntry>(
      ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)}));
  batch.addEncodedMetricEntry(*nine);
  batch.addEncodedMetricEntry(*twentyOne);
  EXPECT_EQ(batch.encodedMetricEntryCount(), 2u);
  EXPECT_EQ(batch.encodedMetricEntryAtIndex(0), nine->metricEntryData());
  EXPECT_EQ(batch.encodedMetricEntryAtIndex(1), twentyOne->metricEntryData());
  // 9 + 21, again without the framing between entries.
  EXPECT_EQ(batch.batchSizeInBytes(), 30);
}

// A running batch starts in a reused buffer; a batch closed early waits in a buffer of its own
// size and gives the larger one back; its entries' bytes stay the same through all of it.
TEST(ZORMetricBatchTest, ReusedBufferCompactionAndReleaseKeepTheEntriesBytes) {
  std::string used = "bytes of an earlier batch";
  // Far more room than two small entries need, so that compacting has something to give back.
  used.reserve(64 * 1024);
  ZORMetricBatch batch(std::move(used));
  // The old text is dropped at once; what the batch keeps of the buffer is its capacity.
  EXPECT_EQ(batch.encodedMetricEntriesData(), "");
  ZOREncodedMetricEntry nine(ZORMetricEntry("P", "S", 1000, {}));
  ZOREncodedMetricEntry twentyOne(
      ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)}));
  batch.addEncodedMetricEntry(nine);
  batch.addEncodedMetricEntry(twentyOne);
  const std::string framed = batch.encodedMetricEntriesData();
  // Each entry is stored with a key byte and its length in front: 9 is 0x09 and 21 is 0x15. The
  // buffer thus holds 34 bytes, while the batch size below counts 30.
  EXPECT_EQ(framed, "\x2A\x09" + nine.metricEntryData() + "\x2A\x15" + twentyOne.metricEntryData());

  // Hands back the old buffer, emptied but with its full capacity, ready for another batch.
  std::string larger = batch.compactEntriesData();
  EXPECT_TRUE(larger.empty());
  EXPECT_GE(larger.capacity(), 64u * 1024);
  EXPECT_EQ(batch.encodedMetricEntriesData(), framed);
  // A bound instead of an exact size, because a string may reserve somewhat more than it was asked
  // for.
  EXPECT_LT(batch.encodedMetricEntriesData().capacity(), 1024u);
  EXPECT_EQ(batch.encodedMetricEntryAtIndex(1), twentyOne.metricEntryData());
  EXPECT_EQ(batch.batchSizeInBytes(), 30);

  // Nothing to gain the second time: the entries stay where they are.
  const char* storage = batch.encodedMetricEntriesData().data();
  // The capacity of a new string means that no buffer was handed back, and the unchanged address
  // below shows that nothing was copied.
  EXPECT_EQ(batch.compactEntriesData().capacity(), std::string().capacity());
  EXPECT_EQ(batch.encodedMetricEntriesData().data(), storage);

  // Moves the framed entries out and leaves the batch with neither entries nor size.
  EXPECT_EQ(batch.releaseEntriesData(), framed);
  EXPECT_EQ(batch.encodedMetricEntryCount(), 0u);
  EXPECT_EQ(batch.batchSizeInBytes(), 0);
}

// A batch that fills most of its buffer (closed by size) is not copied.
TEST(ZORMetricBatchTest, MostlyFullBatchIsNotCompacted) {
  std::string buffer;
  buffer.reserve(4096);
  ZORMetricBatch batch(std::move(buffer));
  // The entry takes 21 bytes plus 2 of framing, so the loop below stops after 87 entries with 2001
  // bytes, close to half of the 4096 reserved.
  ZOREncodedMetricEntry entry(ZORMetricEntry("P", "S", 1000, {ZORDataPoint("n", "1", 1, TIMER)}));
  while (batch.encodedMetricEntriesData().size() < 2000) batch.addEncodedMetricEntry(entry);
  const char* storage = batch.encodedMetricEntriesData().data();
  EXPECT_EQ(batch.compactEntriesData().capacity(), std::string().capacity());
  EXPECT_EQ(batch.encodedMetricEntriesData().data(), storage);
}

TEST(ZORMetricEntryTest, DescriptionListsItsFields) {
  ZORMetricEntry entry("P", "S", 42, {ZORDataPoint("n", "v", 1, DISCRETE)});
  EXPECT_EQ(entry.description(), "{P S 42 ([n,v,1])}");
}

TEST(DeviceMetricsSchemaTest, FieldNamesAndNumbersAreThoseOfTheSchema) {
  const auto* point = metrics::DataPointMessage::descriptor();
  EXPECT_EQ(point->file()->name(), "DeviceMetricsMessage.0.2.proto");
  EXPECT_EQ(point->file()->package(), "metrics");
  // The field is dereferenced on the next lines, so a missing one has to stop the test.
  ASSERT_NE(point->FindFieldByNumber(3), nullptr);
  EXPECT_EQ(point->FindFieldByNumber(3)->name(), "SampleSize");
  EXPECT_TRUE(point->FindFieldByNumber(3)->is_required());
  const auto* batch = metrics::MetricBatchMessage::descriptor();
  EXPECT_EQ(batch->FindFieldByNumber(5)->name(), "metricEntry");
  EXPECT_TRUE(batch->FindFieldByNumber(5)->is_repeated());
  EXPECT_EQ(batch->FindFieldByNumber(3)->name(), "tag");
}

// Entries and batches are written byte by byte without the protobuf library; whatever the
// fields, the bytes must be exactly those the library writes for the same message.
TEST(ZOREncodedMetricEntryTest, BytesAreThoseOfTheProtobufLibrary) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    ZORMetricEntry entry;
  };
  // The cases sit at the edges of the encoding. Lengths up to 127 take one byte and larger ones
  // two; a value of 126 characters still has a one-byte length, but its whole point is 3 + 128 + 2
  // + 2 = 135 bytes and needs two. Negative times and the extreme sample counts test the longest
  // numbers.
  const Case cases[] = {
      {"no points", ZORMetricEntry("P", "S", 0, {})},
      {"negative time", ZORMetricEntry("P", "S", -1, {ZORDataPoint("n", "v", 1, COUNTER)})},
      {"largest time", ZORMetricEntry("P", "S", std::numeric_limits<int64_t>::max(),
                                      {ZORDataPoint("n", "v", 1, TIMER)})},
      {"texts needing two-byte lengths",
       ZORMetricEntry(std::string(200, 'p'), std::string(130, 's'), 1'700'000'000'000,
                      {ZORDataPoint(std::string(128, 'n'), std::string(5000, 'v'), 7, DISCRETE)})},
      {"point longer than 127 bytes",
       ZORMetricEntry("P", "S", 5, {ZORDataPoint("n", std::string(126, 'v'), 1, COUNTER)})},
      {"negative and wide samples",
       ZORMetricEntry(
           "P", "S", 5,
           {ZORDataPoint("a", "1", -5, COUNTER), ZORDataPoint("b", "1", int64_t{1} << 40, TIMER),
            ZORDataPoint("c", "1", std::numeric_limits<int64_t>::min(), CLICKSTREAM)})},
      {"NUL, missing and empty values",
       ZORMetricEntry(
           "P\0x"s, "S", 5,
           {ZORDataPoint("gone", std::nullopt, 1, CLICKSTREAM), ZORDataPoint("e", "", 0, DISCRETE),
            ZORDataPoint("z\0q"s, "v\0w"s, 2, TIMER)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    metrics::MetricEntryMessage expected;
    expected.set_timestamp(c.entry.timestampMillis());
    // Cuts at the first NUL as the encoder does; without one, find gives npos and the whole text
    // is taken.
    expected.set_program(c.entry.program().substr(0, c.entry.program().find('\0')));
    expected.set_source(c.entry.source().substr(0, c.entry.source().find('\0')));
    for (const ZORDataPoint& point : c.entry.dataPoints()) {
      if (!point.value()) continue;
      auto* message = expected.add_datapoint();
      message->set_name(point.name().substr(0, point.name().find('\0')));
      message->set_value(point.value()->substr(0, point.value()->find('\0')));
      // Keeps the low 32 bits: -5 stays -5, while 2^40 and the smallest 64-bit number both become
      // 0.
      message->set_samplesize(static_cast<int32_t>(static_cast<uint32_t>(point.samples())));
      message->set_type(static_cast<metrics::DataPointMessage_DataType>(point.dataPointType()));
    }
    ZOREncodedMetricEntry encoded(c.entry);
    EXPECT_EQ(encoded.metricEntryData(), expected.SerializeAsString());
    EXPECT_EQ(encoded.byteSize(), static_cast<int64_t>(expected.ByteSizeLong()));
  }
}

TEST(ZOREncodedMetricBatchTest, BatchOfManyEntriesIsTheProtobufLibrarysEncoding) {
  ZORMetricBatch batch;
  batch.setDeviceSerialNumber("SERIAL");
  batch.setDeviceType("TYPE");
  // The 300-character value makes both its own length and that of its pair need two bytes.
  batch.setDeviceInfoMap(ZORMetricBatch::DeviceInfoMap{{"a", "1"}, {"b", std::string(300, 'x')}});
  metrics::MetricBatchMessage expected;
  expected.set_deviceserialnumber("SERIAL");
  expected.set_devicetype("TYPE");
  // Walks the batch's own map, so the expected pairs follow that map's order.
  for (const auto& [key, value] : *batch.deviceInfoMap()) {
    auto* pair = expected.add_metadata();
    pair->set_key(key);
    pair->set_value(value);
  }
  // The value grows from 0 to 299 characters, so the entries pass from one-byte to two-byte
  // lengths along the way.
  for (int i = 0; i < 300; ++i) {
    ZOREncodedMetricEntry entry(
        ZORMetricEntry("P", "S" + std::to_string(i), 1000 + i,
                       {ZORDataPoint("n", std::string(static_cast<size_t>(i), 'v'), i, COUNTER)}));
    batch.addEncodedMetricEntry(entry);
    ASSERT_TRUE(expected.add_metricentry()->ParseFromString(entry.metricEntryData()));
  }
  EXPECT_EQ(ZOREncodedMetricBatch(batch).metricBatchData(), expected.SerializeAsString());
  ASSERT_EQ(batch.encodedMetricEntryCount(), 300u);
  // The entries differ in length, so finding the last one depends on having stepped over each
  // earlier one correctly.
  EXPECT_EQ(batch.encodedMetricEntryAtIndex(299), expected.metricentry(299).SerializeAsString());
}
