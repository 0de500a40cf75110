/*
 * Gathers encoded entries in one running batch and closes it when it reaches its count or size
 * limit, when a timer finds it open too long, or when enqueueRunningBatch is called directly.
 * Closing records why, swaps in an empty batch from the buffer pool and puts the closed one in a
 * backlog, for which a high-priority operation is queued. One lock guards the running batch and
 * the time of the last close. Methods call each other while holding it, so it has to be recursive.
 */
#include "metrics/ZORBatchCreator.h"

#include <algorithm>
#include <utility>

#include "metrics/ZORDispatchTimer.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZOREnqueueBatchOperation.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORUtils.h"
#include "platform/GlobalQueue.h"
#include "platform/WeakCall.h"

namespace {

// Room a running batch starts with: enough for the entries of a batch closed by size (the last
// entry goes past the limit, and each entry takes a few bytes of framing), so that it never
// grows while recording threads wait for the creator's lock; larger limits grow past it.
size_t runningBatchBytes(const ZORPipelineConfiguration& configuration) {
  // Caps the reservation, not the batch. A limit of 65536 reserves 65536 + 8192 + 4096 = 77824
  // bytes; limits above 229376 all reserve 262144.
  constexpr int64_t kMaxReservedBytes = 256 * 1024;
  int64_t limit = configuration.maxSizePerBatchBytes();
  return static_cast<size_t>(std::min(limit + limit / 8 + 4096, kMaxReservedBytes));
}

// Spare buffers kept per pipeline: one for the next batch while another is being encoded.
constexpr size_t kSpareBuffers = 2;

}  // namespace

// Construction takes two steps because the timer needs a weak pointer to the creator, which exists
// only once a shared_ptr owns it.
std::shared_ptr<ZORBatchCreator> ZORBatchCreator::create(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORDeviceUtil> deviceUtil, std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue,
    std::shared_ptr<ZORMetaMetricsCollector> collector) {
  auto creator = std::make_shared<ZORBatchCreator>(Private{}, std::move(configuration),
                                                   std::move(deviceUtil), std::move(batchQueue),
                                                   std::move(operationQueue), std::move(collector));
  // Milliseconds to nanoseconds: 5000 becomes 5,000,000,000.
  auto nanos = static_cast<uint64_t>(
      static_cast<double>(creator->pipelineConfiguration_->checkBatchOpenTimeMillis()) / 1000.0 *
      1e9);
  // The weak call keeps the timer from holding the creator alive, and a tick after its destruction
  // does nothing.
  creator->batchClosingTimer_ = ZORCreateDispatchTimer(
      nanos, 10000000, platform::GlobalQueue::shared(),
      platform::weakCall(creator->weak_from_this(), &ZORBatchCreator::checkBatchOpenTime));
  if (!creator->batchClosingTimer_) {
    ZORLog::errorWithFormat(
        "ZORBatchCreator::initWithPipelineConfiguration Could not create the batch closing "
        "timer; batches close by count, size and upload only.");
  }
  // The timer may already be ticking on another thread, so the first stamp is written under the
  // lock.
  std::lock_guard lock(creator->lock_);
  creator->lastEnqueueTimeMillis_ = ZORUtils::currentTimeMillis();
  return creator;
}

// Members are initialised in the order the class declares them: the configuration has to come
// before the pool it sizes, and the pool before the running batch and the backlog that use it.
ZORBatchCreator::ZORBatchCreator(Private,
                                 std::shared_ptr<const ZORPipelineConfiguration> configuration,
                                 std::shared_ptr<ZORDeviceUtil> deviceUtil,
                                 std::shared_ptr<ZORBatchQueue> batchQueue,
                                 std::shared_ptr<platform::OperationQueue> operationQueue,
                                 std::shared_ptr<ZORMetaMetricsCollector> collector)
    : pipelineConfiguration_(std::move(configuration)),
      deviceUtil_(std::move(deviceUtil)),
      batchQueue_(std::move(batchQueue)),
      operationQueue_(std::move(operationQueue)),
      collector_(std::move(collector)),
      bufferPool_(std::make_shared<ZORBatchBufferPool>(runningBatchBytes(*pipelineConfiguration_),
                                                       kSpareBuffers)),
      runningBatch_(std::make_unique<ZORMetricBatch>(bufferPool_->take())),
      closedBatches_(std::make_shared<ZORClosedBatchBacklog>(
          pipelineConfiguration_, batchQueue_ != nullptr, collector_, bufferPool_)) {}

ZORBatchCreator::~ZORBatchCreator() {
  if (batchClosingTimer_) batchClosingTimer_->cancel();
}

// Encoding happens before the lock is taken, so recording threads do not wait for each other's
// encoding. An entry counts as the user's unless both its program and its source are the meta
// metrics collector's.
void ZORBatchCreator::addMetricEntry(const ZORMetricEntry& entry) {
  ZOREncodedMetricEntry encoded(entry);
  addEncodedMetricEntry(encoded.metricEntryData(),
                        entry.program() != ZORMetaMetricsCollector::kProgram ||
                            entry.source() != ZORMetaMetricsCollector::kSource);
}

void ZORBatchCreator::addEncodedMetricEntry(std::string_view metricEntryData, bool userEntry) {
  std::lock_guard lock(lock_);
  if ((ZORLog::sharedInstance().allowedLogLevels() & ZORLogLevelVerbose) != 0) {
    ZORLog::verboseWithFormat(
        "ZORBatchCreator::addMetricEntry Adding encoded metric entry to running batch.");
  }
  // The limits are checked after the entry is in, so the entry that reaches one still belongs to
  // this batch, which may end up larger than the size limit.
  runningBatch_->addEncodedMetricEntryData(metricEntryData);
  if (userEntry) runningBatch_->setContainsUserMetrics(true);
  if (maxBatchCountReached() || maxBatchSizeReached()) enqueueRunningBatch();
}

// A batch without user entries is not closed by age; it stays open until count, size or a direct
// call closes it.
void ZORBatchCreator::checkBatchOpenTime() {
  std::lock_guard lock(lock_);
  if (maxBatchOpenTimeReached() && runningBatch_->containsUserMetrics()) enqueueRunningBatch();
}

void ZORBatchCreator::enqueueRunningBatch() {
  std::lock_guard lock(lock_);
  // An empty batch leaves the last enqueue time as it is. Age therefore runs from the last close,
  // not from the first entry: after a long idle spell, a user entry can go out at the very next
  // tick.
  if (runningBatch_->encodedMetricEntryCount() == 0) {
    ZORLog::verboseWithFormat(
        "ZORBatchCreator::enqueueRunningBatch Skipping enqueuing empty batch.");
    return;
  }
  int64_t now = ZORUtils::currentTimeMillis();
  // This has to come before the stamp and the batch are replaced: the reason and the open time are
  // worked out from the old stamp and from runningBatch_ itself.
  countClosing(*runningBatch_, now);
  lastEnqueueTimeMillis_ = now;
  std::unique_ptr<ZORMetricBatch> closed =
      std::exchange(runningBatch_, std::make_unique<ZORMetricBatch>(bufferPool_->take()));
  if (operationQueue_) {
    // The batch is in the backlog before its operation is queued, so the operation cannot run
    // ahead of it.
    closedBatches_->add(std::move(closed));
    auto operation = std::make_shared<ZOREnqueueBatchOperation>(batchQueue_, deviceUtil_,
                                                                closedBatches_, bufferPool_);
    operationQueue_->addOperation([operation] { operation->main(); },
                                  platform::OperationPriority::High);
  } else {
    ZORLog::errorWithFormat(
        "ZORBatchCreator::enqueueRunningBatch No operation queue; closed batch dropped.");
  }
}

// Expects the lock held and `batch` to be the running batch, since the limit checks look at
// runningBatch_. The first limit that holds gives the reason: a batch at both its count and size
// limits is recorded under count, and one at no limit as forced.
void ZORBatchCreator::countClosing(const ZORMetricBatch& batch, int64_t now) {
  auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
  std::shared_ptr<ZORMetricEvent> event = collector->metricEvent();
  if (!event) return;
  const char* reason = ZORMetaMetricsCollector::kEnqueueReasonForceEnqueue;
  if (maxBatchCountReached()) {
    reason = ZORMetaMetricsCollector::kEnqueueReasonBatchCount;
  } else if (maxBatchSizeReached()) {
    reason = ZORMetaMetricsCollector::kEnqueueReasonBatchSize;
  } else if (maxBatchOpenTimeReached()) {
    reason = ZORMetaMetricsCollector::kEnqueueReasonBatchOpenTime;
  }
  event->addCounterWithName(reason, 1);
  event->addCounterWithName(ZORMetaMetricsCollector::kBatchCount,
                            static_cast<double>(batch.encodedMetricEntryCount()));
  event->addCounterWithName(ZORMetaMetricsCollector::kBatchSize,
                            static_cast<double>(batch.batchSizeInBytes()));
  event->addTimerWithName(ZORMetaMetricsCollector::kBatchOpenTime,
                          static_cast<double>(now - lastEnqueueTimeMillis_));
  event->addCounterWithName(ZORMetaMetricsCollector::kBatchEnqueued, 1);
}

// Reaching the limit exactly is enough, here and in the two checks below. Wall time is used, so
// setting the clock back delays closing by age.
bool ZORBatchCreator::maxBatchOpenTimeReached() {
  std::lock_guard lock(lock_);
  return ZORUtils::currentTimeMillis() - lastEnqueueTimeMillis_ >=
         pipelineConfiguration_->maxBatchOpenTimeMillis();
}

bool ZORBatchCreator::maxBatchCountReached() {
  std::lock_guard lock(lock_);
  return static_cast<int64_t>(runningBatch_->encodedMetricEntryCount()) >=
         pipelineConfiguration_->maxNumEntriesPerBatch();
}

bool ZORBatchCreator::maxBatchSizeReached() {
  std::lock_guard lock(lock_);
  return runningBatch_->batchSizeInBytes() >= pipelineConfiguration_->maxSizePerBatchBytes();
}

int64_t ZORBatchCreator::lastEnqueueTimeMillis() {
  std::lock_guard lock(lock_);
  return lastEnqueueTimeMillis_;
}

size_t ZORBatchCreator::runningBatchEntryCount() {
  std::lock_guard lock(lock_);
  return runningBatch_->encodedMetricEntryCount();
}

int64_t ZORBatchCreator::runningBatchSizeInBytes() {
  std::lock_guard lock(lock_);
  return runningBatch_->batchSizeInBytes();
}

bool ZORBatchCreator::runningBatchContainsUserMetrics() {
  std::lock_guard lock(lock_);
  return runningBatch_->containsUserMetrics();
}
