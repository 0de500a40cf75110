/*
 * Takes metric uploads over HTTP, judges them and keeps them with their verdict for a test to
 * query. The POST handler copies the request into an Upload, check() fills in its problems and
 * decoded batch, and the status comes from the problems, the queue or the default, in that order.
 * The printer sees the upload next, and only then is it stored and are waiters woken. mutex_
 * guards the settings and the stored uploads; the handler takes it twice and lets go in between
 * for the printer.
 */
#include "MetricsService.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>

#include <google/protobuf/text_format.h>

namespace standin {
namespace {

// The router keeps the request's Content-Type under this name (see StandinServer).
const char* const kRawContentType = "X-Standin-Content-Type";

struct ExpectedHeader {
  const char* name;
  const char* value;
};

// The upload's fixed headers, as the client sets them.
constexpr ExpectedHeader kExpectedHeaders[] = {
    {"Content-type", "application/json"},
    {"x-codec-format", "ProtocolBuffers"},
    {"x-codec-version", "1.0"},
};

// Tells a missing header from an empty one, which Upload::header() reports alike.
bool hasHeader(const MetricsService::Upload& upload, const std::string& name) {
  for (const auto& [key, value] : upload.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// The status of an upload that failed its checks: 401 without a credential, 403 with a wrong
// one, 400 for anything else.
int refusalStatus(const MetricsService::Upload& upload) {
  // The kind of problem is recognised by how its text begins, so these prefixes must match the
  // wording in check(). A missing credential outranks everything: with a wrong header as well, the
  // answer is still 401.
  for (const std::string& problem : upload.problems) {
    if (problem.rfind("no credential", 0) == 0) return 401;
  }
  for (const std::string& problem : upload.problems) {
    if (problem.rfind("wrong credential", 0) == 0) return 403;
  }
  return 400;
}

}  // namespace

std::string MetricsService::Upload::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

MetricsService::MetricsService(StandinServer& server, std::string basePath)
    : path_(std::move(basePath) + kPath) {
  server.router().Post(path_, [this](const httplib::Request& request, httplib::Response& response) {
    Upload upload;
    upload.target = request.target;
    for (const auto& [name, value] : request.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      upload.headers.emplace_back(name == kRawContentType ? "Content-Type" : name, value);
    }
    upload.body = request.body;
    std::function<void(const std::string&)> printer;
    {
      std::lock_guard lock(mutex_);
      check(upload, credential_);
      // A refused upload does not use up a queued status. With 503 queued, a bad upload gets its
      // 400, the next good one the 503, and the one after that the default.
      if (!upload.problems.empty()) {
        upload.status = refusalStatus(upload);
      } else if (!queued_.empty()) {
        upload.status = queued_.front();
        queued_.pop_front();
      } else {
        upload.status = defaultStatus_;
      }
      // Copied under the lock but called after it is released, so a printer may call uploads() or
      // text() without blocking itself. The upload being printed is not among them yet.
      printer = printer_;
    }
    response.status = upload.status;
    if (!upload.problems.empty()) {
      std::string text;
      for (const std::string& problem : upload.problems) text += problem + "\n";
      response.set_content(text, "text/plain");
    }
    if (printer) printer(describe(upload));
    std::lock_guard lock(mutex_);
    // Stored before the handler returns, and so before httplib sends the response: a client that
    // has its status can rely on the upload being listed.
    uploads_.push_back(std::move(upload));
    changed_.notify_all();
  });
}

void MetricsService::setStatus(int status) {
  std::lock_guard lock(mutex_);
  defaultStatus_ = status;
}

// Queued statuses are used once each, oldest first, and go before the one from setStatus().
void MetricsService::enqueueStatus(int status) {
  std::lock_guard lock(mutex_);
  queued_.push_back(status);
}

// With no value set, any x-credential-token is accepted, but an upload without a credential is
// still refused.
void MetricsService::setCredential(std::optional<std::string> credential) {
  std::lock_guard lock(mutex_);
  credential_ = std::move(credential);
}

void MetricsService::setPrinter(std::function<void(const std::string&)> printer) {
  std::lock_guard lock(mutex_);
  printer_ = std::move(printer);
}

std::vector<MetricsService::Upload> MetricsService::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

// Leaves out a well-formed batch that was answered with another status, such as a queued 503;
// uploads() still lists it.
std::vector<metrics::MetricBatchMessage> MetricsService::batches() const {
  std::lock_guard lock(mutex_);
  std::vector<metrics::MetricBatchMessage> stored;
  for (const Upload& upload : uploads_) {
    if (upload.status == 200 && upload.batch) stored.push_back(*upload.batch);
  }
  return stored;
}

std::string MetricsService::text() const {
  std::string all;
  // uploads() locks mutex_ itself and returns a copy, so the lock must not be held here.
  for (const Upload& upload : uploads()) all += describe(upload);
  return all;
}

// Drops the uploads only; queued statuses, the default status, the credential and the printer stay
// as set.
void MetricsService::clear() {
  std::lock_guard lock(mutex_);
  uploads_.clear();
}

// The predicate runs with mutex_ held, so it must work on the list it is given and not call this
// service's locking methods. It is tried before any waiting; the result is false if it still fails
// when the time is up.
bool MetricsService::waitUntil(const std::function<bool(const std::vector<Upload>&)>& predicate,
                               double limitSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                           [&] { return predicate(uploads_); });
}

bool MetricsService::waitForUploads(size_t count, double limitSeconds) const {
  return waitUntil([count](const std::vector<Upload>& all) { return all.size() >= count; },
                   limitSeconds);
}

bool MetricsService::waitForBatches(size_t count, double limitSeconds) const {
  return waitUntil(
      [count](const std::vector<Upload>& all) {
        size_t stored = 0;
        // The same rule as in batches(), so once this wait succeeds that many batches can be
        // fetched.
        for (const Upload& upload : all) stored += upload.status == 200 && upload.batch ? 1 : 0;
        return stored >= count;
      },
      limitSeconds);
}

void MetricsService::check(Upload& upload, const std::optional<std::string>& credential) {
  // Starts from a clean result, then collects all problems instead of stopping at the first.
  upload.problems.clear();
  upload.batch.reset();
  for (const ExpectedHeader& expected : kExpectedHeaders) {
    if (!hasHeader(upload, expected.name)) {
      upload.problems.push_back(std::string("missing header ") + expected.name);
    } else if (upload.header(expected.name) != expected.value) {
      upload.problems.push_back(std::string("header ") + expected.name + " is \"" +
                                upload.header(expected.name) + "\", not \"" + expected.value +
                                "\"");
    }
  }

  const std::string staticCredential = upload.header("x-credential-token");
  const std::string token = upload.header("x-tnx-access-token");
  // Either header will do. The static credential is compared only when there is no access token
  // and an expected value has been set.
  if (staticCredential.empty() && token.empty()) {
    upload.problems.push_back("no credential (x-credential-token or x-tnx-access-token)");
  } else if (token.empty() && credential && staticCredential != *credential) {
    // The credential itself is never echoed back.
    upload.problems.push_back("wrong credential in x-credential-token");
  }

  metrics::MetricBatchMessage batch;
  // The partial parse accepts absent required fields, so damaged bytes and an incomplete message
  // get separate texts, the latter naming the missing fields.
  if (!batch.ParsePartialFromString(upload.body)) {
    upload.problems.push_back("the body is not a MetricBatchMessage (" +
                              std::to_string(upload.body.size()) + " bytes)");
  } else if (!batch.IsInitialized()) {
    upload.problems.push_back("the body is not a MetricBatchMessage: missing " +
                              batch.InitializationErrorString());
  } else {
    upload.batch = std::move(batch);
  }
}

std::string MetricsService::describe(const Upload& upload) {
  std::string text = "POST " + upload.target + " -> " + std::to_string(upload.status) + "\n";
  for (const std::string& problem : upload.problems) text += "  problem: " + problem + "\n";
  if (upload.batch) {
    std::string body;
    google::protobuf::TextFormat::Printer printer;
    // One level of indent lines the batch up with the problem lines, under the POST line.
    printer.SetInitialIndentLevel(1);
    printer.PrintToString(*upload.batch, &body);
    text += body;
  }
  return text;
}

}  // namespace standin
