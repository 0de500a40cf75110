/*
 * Checks the persistent and volatile batch queues: order, enqueue times, byte totals, limits and
 * what observers are told. Tests of shared behaviour run once for each kind, and the persistent
 * ones add files, restarts and failures. A persistent queue keeps an ordered list of file names
 * with recorded sizes in memory and the bytes on disk, and many tests change the disk behind its
 * back to see that the two stay in step. A restart is played by destroying one queue and building
 * another over the same directory.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "metrics/ZORVolatileBatchQueue.h"
#include "support/TempDir.h"

using pipelinetest::Config;
using pipelinetest::CountRecorder;
using pipelinetest::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace fs = std::filesystem;

namespace {

constexpr int64_t kT = 1418428800000;  // 2014-12-13 00:00 UTC

// Gives an empty string for a file that cannot be opened as well as for an empty one, so comparing
// with non-empty text also proves that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next line runs. An existing file is overwritten.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> directoryNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order. This sort is by text, where "1000" comes before "999",
  // so it does not show the order the queue itself uses.
  std::sort(names.begin(), names.end());
  return names;
}

class BatchQueueTest : public MetricsClockTest {
 protected:
  // Every call builds a new queue over the same library directory, so a second call loads what the
  // first queue left there.
  std::shared_ptr<ZORPersistentBatchQueue> persistent(const Config& config = {}) {
    return std::make_shared<ZORPersistentBatchQueue>(config.make(), collector_, library_.path());
  }
  fs::path batchDir(const Config& config = {}) const { return library_.path() / config.directory; }

  testsupport::TempDir library_;
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
};

// Behaviour both kinds share, run over each.
class BothQueuesTest : public BatchQueueTest, public testing::WithParamInterface<bool> {
 protected:
  std::shared_ptr<ZORBatchQueue> make(const Config& config) {
    if (GetParam()) return persistent(config);
    return std::make_shared<ZORVolatileBatchQueue>(config.make(), collector_);
  }
};

}  // namespace

TEST_P(BothQueuesTest, KeepsBatchesInOrderWithTheirEnqueueTimes) {
  auto queue = make({});
  at(kT);
  queue->enqueueMetricBatchData(ZORData("first"));
  at(kT + 5);
  queue->enqueueMetricBatchData(ZORData("second!"));
  EXPECT_EQ(queue->numOfBatches(), 2);
  // 5 bytes of "first" plus 7 of "second!".
  EXPECT_EQ(queue->totalBytes(), 12);

  std::optional<ZORData> head = queue->peek();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->bytes(), "first");
  // The clock already stands at kT + 5, so the time comes from the enqueue and not from the moment
  // of the peek.
  EXPECT_EQ(head->timestamp(), kT);
  EXPECT_EQ(queue->numOfBatches(), 2);  // peek removes nothing

  EXPECT_EQ(queue->dequeue()->bytes(), "first");
  head = queue->peek();
  EXPECT_EQ(head->bytes(), "second!");
  EXPECT_EQ(head->timestamp(), kT + 5);
  EXPECT_EQ(queue->dequeue()->bytes(), "second!");
  EXPECT_EQ(queue->numOfBatches(), 0);
  EXPECT_EQ(queue->totalBytes(), 0);
}

TEST_P(BothQueuesTest, EmptyQueueGivesNothingAndChangesNothing) {
  auto queue = make({});
  auto observer = std::make_shared<CountRecorder>();
  queue->addNumOfBatchesObserver(observer);
  EXPECT_FALSE(queue->peek());
  // Taking from an empty queue must not lower the count to -1 or report a change from 0 to 0.
  EXPECT_FALSE(queue->dequeue());
  EXPECT_EQ(queue->numOfBatches(), 0);
  EXPECT_THAT(observer->changes(), IsEmpty());
}

TEST_P(BothQueuesTest, BatchLongerThanCapacityIsRefusedWithAWarning) {
  Config config;
  config.maxBatchQueueCapacityBytes = 1024;
  auto queue = make(config);
  auto observer = std::make_shared<CountRecorder>();
  queue->addNumOfBatchesObserver(observer);
  queue->enqueueMetricBatchData(ZORData(std::string(100, 'a')));
  LogCapture log;
  // At 1025 bytes the batch could not fit in 1024 even with the queue emptied. It is refused
  // before any trimming, so the older 100 bytes survive, observers hear nothing and the drop
  // counter stays at 0.
  queue->enqueueMetricBatchData(ZORData(std::string(1025, 'b')));
  EXPECT_EQ(log.count("<WARN> "), 1u);
  EXPECT_EQ(log.count("Encoded metric batch is bigger than max batch queue capacity!"), 1u);
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->totalBytes(), 100);
  EXPECT_THAT(observer->changes(), ElementsAre(Pair(0, 1)));
  EXPECT_EQ(pipelinetest::counter(*collector_, "droppedBatches"), 0);
  if (GetParam()) {
    EXPECT_EQ(directoryNames(batchDir()).size(), 1u);
  }
}

TEST_P(BothQueuesTest, BatchOfExactlyTheCapacityDropsEveryOlderBatch) {
  Config config;
  config.maxBatchQueueCapacityBytes = 1024;
  auto queue = make(config);
  for (int i = 0; i < 3; ++i) queue->enqueueMetricBatchData(ZORData(std::string(10, 'a' + i)));
  // The total rises to 30 + 1024 = 1054. Dropping the old batches one by one gives 1044, 1034 and
  // then 1024, which equals the capacity and is allowed, so all three have to go.
  queue->enqueueMetricBatchData(ZORData(std::string(1024, 'z')));
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->totalBytes(), 1024);
  EXPECT_EQ(queue->peek()->bytes(), std::string(1024, 'z'));
  EXPECT_EQ(pipelinetest::counter(*collector_, "droppedBatches"), 3);
  if (GetParam()) {
    EXPECT_EQ(directoryNames(batchDir()).size(), 1u);
  }
}

TEST_P(BothQueuesTest, EntryLimitDropsTheOldestAndObserversSeeEveryStep) {
  Config config;
  config.maxBatchQueueEntries = 2;
  auto queue = make(config);
  auto observer = std::make_shared<CountRecorder>();
  queue->addNumOfBatchesObserver(observer);
  queue->enqueueMetricBatchData(ZORData("1"));
  queue->enqueueMetricBatchData(ZORData("2"));
  queue->enqueueMetricBatchData(ZORData("3"));
  EXPECT_EQ(queue->numOfBatches(), 2);
  // The new batch is added before the oldest is dropped, so the count passes through 3 although
  // the limit is 2. Observers have to cope with that brief excess and with a fall that follows an
  // enqueue.
  EXPECT_THAT(observer->changes(), ElementsAre(Pair(0, 1), Pair(1, 2), Pair(2, 3), Pair(3, 2)));
  EXPECT_EQ(queue->dequeue()->bytes(), "2");
  EXPECT_EQ(queue->dequeue()->bytes(), "3");
  EXPECT_EQ(pipelinetest::counter(*collector_, "droppedBatches"), 1);
}

TEST_P(BothQueuesTest, ObserverThatHasGoneIsSkippedAndRemovedOnesAreNotTold) {
  auto queue = make({});
  auto kept = std::make_shared<CountRecorder>();
  auto removed = std::make_shared<CountRecorder>();
  queue->addNumOfBatchesObserver(kept);
  queue->addNumOfBatchesObserver(removed);
  {
    // Goes out of scope before the enqueue below, without being removed from the queue first.
    // Calling it through a plain pointer would then touch a destroyed object.
    auto gone = std::make_shared<CountRecorder>();
    queue->addNumOfBatchesObserver(gone);
  }
  // Removal goes by address, while adding takes the shared pointer.
  queue->removeNumOfBatchesObserver(removed.get());
  queue->enqueueMetricBatchData(ZORData("x"));
  EXPECT_THAT(kept->changes(), ElementsAre(Pair(0, 1)));
  EXPECT_THAT(removed->changes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothQueuesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Persistent" : "Volatile";
                         });

TEST_F(BatchQueueTest, FilesHoldTheBatchBytesUnderTheirEnqueueTime) {
  auto queue = persistent();
  at(kT);
  // The length is given because the text starts with a zero byte and would otherwise be read as
  // empty. The 8 bytes are the two escapes and the six letters of "binary".
  queue->enqueueMetricBatchData(ZORData(std::string("\0\1binary", 8)));
  EXPECT_THAT(directoryNames(batchDir()), ElementsAre("1418428800000"));
  EXPECT_EQ(readFile(batchDir() / "1418428800000"), std::string("\0\1binary", 8));
  // Nothing is left behind in the staging directory, and it is not inside the batch directory.
  EXPECT_THAT(directoryNames(queue->stagingDirectoryPath()), IsEmpty());
  // A reload takes in even a file called "notes", so a half-written file inside the batch
  // directory would come back as a batch.
  EXPECT_NE(queue->stagingDirectoryPath().parent_path(), batchDir());
  queue->dequeue();
  EXPECT_THAT(directoryNames(batchDir()), IsEmpty());
}

TEST_F(BatchQueueTest, BatchesOfOneMillisecondGetUniqueNamesThatSortAndReadAsTheirTime) {
  at(kT);
  {
    auto queue = persistent();
    // Twelve batches take the suffix to two digits, where sorting by text would put "-10" ahead of
    // "-9".
    for (int i = 0; i < 12; ++i) queue->enqueueMetricBatchData(ZORData("b" + std::to_string(i)));
    EXPECT_EQ(queue->numOfBatches(), 12);
    EXPECT_EQ(directoryNames(batchDir()).size(), 12u);
    std::vector<std::string> names = queue->filenameQueue();
    EXPECT_EQ(names[0], "1418428800000");
    EXPECT_EQ(names[1], "1418428800000-1");
    EXPECT_EQ(names[11], "1418428800000-11");
  }
  // After a restart the order is the enqueue order ("-9" before "-10"), every time reads as kT,
  // and a new batch of the same millisecond sorts after them.
  auto queue = persistent();
  // The clock still reads kT, so the new queue has to carry on from the suffixes it finds on disk.
  // A name that reused a free lower place would break the order checked below.
  queue->enqueueMetricBatchData(ZORData("b12"));
  for (int i = 0; i <= 12; ++i) {
    std::optional<ZORData> head = queue->peek();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->bytes(), "b" + std::to_string(i));
    EXPECT_EQ(head->timestamp(), kT);
    queue->dequeue();
  }
}

TEST_F(BatchQueueTest, AFileAlreadyHoldingTheNameIsNeverReplaced) {
  auto queue = persistent();
  at(kT);
  // Written after the queue has loaded its directory, so the name is not in the queue's own list.
  // A free name can be found only by looking at the disk as well.
  writeFile(batchDir() / "1418428800000", "someone else's");
  queue->enqueueMetricBatchData(ZORData("mine"));
  EXPECT_EQ(readFile(batchDir() / "1418428800000"), "someone else's");
  EXPECT_THAT(queue->filenameQueue(), ElementsAre("1418428800000-1"));
  EXPECT_EQ(readFile(batchDir() / "1418428800000-1"), "mine");
}

TEST_F(BatchQueueTest, ReloadSortsNumericallyAndRebuildsTheTotals) {
  // The files have to be in place before the queue is built, because loading happens in its
  // constructor.
  fs::create_directories(batchDir());
  writeFile(batchDir() / "1000", std::string(7, 'a'));
  writeFile(batchDir() / "999", std::string(5, 'b'));
  writeFile(batchDir() / "notes", "xyz");
  auto queue = persistent();
  EXPECT_THAT(queue->filenameQueue(), ElementsAre("999", "1000", "notes"));
  EXPECT_EQ(queue->numOfBatches(), 3);
  // 7 + 5 + 3 bytes; the oddly named file counts as a batch like the others and sorts after the
  // numbered ones.
  EXPECT_EQ(queue->totalBytes(), 15);
  EXPECT_EQ(queue->peek()->timestamp(), 999);
  queue->dequeue();
  EXPECT_EQ(queue->peek()->timestamp(), 1000);
  queue->dequeue();
  EXPECT_EQ(queue->peek()->bytes(), "xyz");
  EXPECT_EQ(queue->peek()->timestamp(), 0);  // a name without leading digits
}

TEST_F(BatchQueueTest, ReloadOverTheLimitsDropsTheOldestAndCountsThem) {
  fs::create_directories(batchDir());
  for (int i = 1; i <= 5; ++i) writeFile(batchDir() / std::to_string(i), "abc");
  Config config;
  config.maxBatchQueueEntries = 3;
  // Five files against a limit of three: "1" and "2" are dropped from the list and deleted from
  // disk, which leaves 3 * 3 = 9 bytes. The limits are applied during loading, without waiting for
  // an enqueue.
  auto queue = persistent(config);
  EXPECT_THAT(queue->filenameQueue(), ElementsAre("3", "4", "5"));
  EXPECT_THAT(directoryNames(batchDir()), ElementsAre("3", "4", "5"));
  EXPECT_EQ(queue->totalBytes(), 9);
  EXPECT_EQ(pipelinetest::counter(*collector_, "droppedBatches"), 2);
}

TEST_F(BatchQueueTest, MissingDirectoryIsCreatedWithItsParents) {
  auto library = library_.path() / "deep" / "er";
  auto queue = std::make_shared<ZORPersistentBatchQueue>(Config{}.make(), collector_, library);
  EXPECT_TRUE(fs::is_directory(library / "METRICS_NORMAL"));
  EXPECT_EQ(queue->numOfBatches(), 0);
  queue->enqueueMetricBatchData(ZORData("x"));
  EXPECT_EQ(directoryNames(library / "METRICS_NORMAL").size(), 1u);
}

TEST_F(BatchQueueTest, DirectoryRemovedWhileRunningIsMadeAgainOnTheNextWrite) {
  auto queue = persistent();
  // The constructor has already made the directory, so the write itself has to be able to make it
  // again.
  fs::remove_all(batchDir());
  queue->enqueueMetricBatchData(ZORData("x"));
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->peek()->bytes(), "x");
}

TEST_F(BatchQueueTest, FailedWriteIsNotCountedAndLeavesNoFile) {
  auto queue = persistent();
  queue->enqueueMetricBatchData(ZORData("kept"));
  auto observer = std::make_shared<CountRecorder>();
  queue->addNumOfBatchesObserver(observer);
  // A plain file where the staging directory belongs makes every write fail.
  fs::remove_all(queue->stagingDirectoryPath());
  // The path has to be cleared first, since a directory already standing there could not be opened
  // as a file.
  writeFile(queue->stagingDirectoryPath(), "in the way");
  LogCapture log;
  queue->enqueueMetricBatchData(ZORData("lost"));
  EXPECT_EQ(log.count("<ERROR> ZORPersistentBatchQueue::enqueueMetricBatchData"), 1u);
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->totalBytes(), 4);
  // The count and the byte total may change only once the file is in place, so a failed write
  // gives observers nothing to hear.
  EXPECT_THAT(observer->changes(), IsEmpty());
  EXPECT_EQ(directoryNames(batchDir()).size(), 1u);
  EXPECT_EQ(queue->dequeue()->bytes(), "kept");
}

TEST_F(BatchQueueTest, VanishedOrUnreadableHeadIsDroppedAndNothingWedges) {
  auto queue = persistent();
  // The times are one millisecond apart so that each file is named by its plain time, with no
  // suffix, and can be found by number below. The sizes all differ, so subtracting the wrong one
  // would show in the total.
  for (int i = 0; i < 4; ++i) {
    at(kT + i);
    queue->enqueueMetricBatchData(ZORData(std::string(10 + i, 'a' + i)));
  }
  EXPECT_EQ(queue->totalBytes(), 10 + 11 + 12 + 13);
  // The oldest vanishes; the second is replaced by something that cannot be read as a file.
  fs::remove(batchDir() / std::to_string(kT));
  fs::remove(batchDir() / std::to_string(kT + 1));
  fs::create_directory(batchDir() / std::to_string(kT + 1));
  LogCapture log;
  // One peek steps over both bad heads: 46 - 10 - 11 leaves 25 bytes in two batches. If it stopped
  // at the first, a single lost file would block everything behind it.
  std::optional<ZORData> head = queue->peek();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->bytes(), std::string(12, 'c'));
  EXPECT_EQ(log.count("ZORPersistentBatchQueue::peek Dropping batch file"), 2u);
  EXPECT_EQ(queue->numOfBatches(), 2);
  EXPECT_EQ(queue->totalBytes(), 12 + 13);
  // A head that vanishes between peek and dequeue is still removed with its recorded size.
  fs::remove(batchDir() / std::to_string(kT + 2));
  // Unlike peek, dequeue does not move on to the next batch. It gives nothing yet still takes the
  // entry out, 25 - 12 = 13 bytes, so an empty result here does not mean that the queue is empty.
  EXPECT_FALSE(queue->dequeue());
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->totalBytes(), 13);
  EXPECT_EQ(queue->dequeue()->bytes(), std::string(13, 'd'));
  EXPECT_EQ(queue->totalBytes(), 0);
}

TEST_F(BatchQueueTest, TrimmingKeepsTheByteTotalExactWhenFilesHaveVanished) {
  Config config;
  config.maxBatchQueueCapacityBytes = 1024;
  auto queue = persistent(config);
  at(kT);
  queue->enqueueMetricBatchData(ZORData(std::string(600, 'a')));
  fs::remove(batchDir() / std::to_string(kT));
  at(kT + 1);
  // The total reaches 1200, over the 1024 allowed, so the first batch is trimmed although its file
  // is gone. Its 600 bytes have to come from the recorded size: counted as 0, the total would stay
  // at 1200 and the new batch would be dropped too.
  queue->enqueueMetricBatchData(ZORData(std::string(600, 'b')));
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->totalBytes(), 600);
  EXPECT_EQ(queue->peek()->bytes(), std::string(600, 'b'));
}

TEST_F(BatchQueueTest, RestartAfterACrashMidWriteLoadsOnlyWholeBatches) {
  at(kT);
  fs::path staging;
  {
    auto queue = persistent();
    queue->enqueueMetricBatchData(ZORData("whole"));
    // Kept outside the scope because the path is needed after the queue that reported it is gone.
    staging = queue->stagingDirectoryPath();
  }
  // What a crash during a write leaves: a partial file in the staging directory only.
  writeFile(staging / "batch-partial", "half a ba");
  auto queue = persistent();
  EXPECT_THAT(queue->filenameQueue(), ElementsAre("1418428800000"));
  EXPECT_EQ(queue->totalBytes(), 5);
  // Building the queue also clears the staging directory, so leftovers of a crash do not pile up.
  EXPECT_THAT(directoryNames(staging), IsEmpty());
}

TEST_F(BatchQueueTest, DirectoryNameThatIsNotOnePlainComponentStoresNothing) {
  writeFile(library_.path() / "precious", "keep me");
  // "" and "." would make the library itself the batch directory, ".." its parent, and "a/b" a
  // nested path. With the first two, "precious" would be loaded as a batch and could later be
  // deleted.
  for (const char* name : {"", ".", "..", "a/b"}) {
    Config config;
    config.directory = name;
    LogCapture log;
    auto queue = persistent(config);
    queue->enqueueMetricBatchData(ZORData("x"));
    EXPECT_EQ(queue->numOfBatches(), 0) << name;
    // One error line for each of the two steps would add up to this; the count covers construction
    // and the enqueue together.
    EXPECT_EQ(log.count("<ERROR> "), 2u) << name;
  }
  EXPECT_EQ(readFile(library_.path() / "precious"), "keep me");
}

TEST(ZORPersistentBatchQueueNames, NumericOrderAndTimestamps) {
  struct Case {
    const char* a;
    const char* b;
  };
  // The leading number decides first and then the suffix as a number, with no suffix coming before
  // "-1". So "-10" follows "-9" yet still precedes the next millisecond, and a name without digits
  // comes last. Checking both directions also rules out pairs that compare as equal.
  for (const Case& c : std::vector<Case>{{"999", "1000"},
                                         {"1418428800000", "1418428800000-1"},
                                         {"1418428800000-9", "1418428800000-10"},
                                         {"1418428800000-10", "1418428800001"},
                                         {"1000", "notes"}}) {
    EXPECT_TRUE(ZORPersistentBatchQueue::filenameLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(ZORPersistentBatchQueue::filenameLess(c.b, c.a)) << c.b << " < " << c.a;
  }
  EXPECT_EQ(ZORPersistentBatchQueue::timestampOfFilename("1418428800000-3"), 1418428800000);
  EXPECT_EQ(ZORPersistentBatchQueue::timestampOfFilename("notes"), 0);
  // 23 digits do not fit in 64 bits. The value stops at the maximum instead of wrapping to some
  // smaller or negative time.
  EXPECT_EQ(ZORPersistentBatchQueue::timestampOfFilename("99999999999999999999999"),
            std::numeric_limits<int64_t>::max());
}
