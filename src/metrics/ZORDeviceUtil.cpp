/*
 * Collects the device facts, settings and identifiers that accompany metrics. Machine facts are
 * fixed at construction and read without a lock, while the settable values and the cached ids
 * share one mutex, which their getters and setters hold only briefly. Ids come from loadOrCreate,
 * which a second, process-wide mutex guards, and the two mutexes are never held together.
 * deviceInfoMap joins everything by calling the public getters one after another.
 */
#include "metrics/ZORDeviceUtil.h"

#include "metrics/ZORLog.h"
#include "metrics/ZORUtils.h"
#include "platform/DeviceInfo.h"
#include "platform/Locale.h"
#include "platform/Preferences.h"

namespace {

// Trailing spaces and newlines go first, so "abc \n" becomes "abc" and " \n" becomes no value,
// which valueOrUnknown later turns into kUnknown. Leading spaces stay.
std::optional<std::string> nonEmpty(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string makeCustomerId() { return ZORUtils::randomNumericalStringWithLength(9); }

std::string makeSessionId() {
  return ZORUtils::randomNumericalStringWithLength(3) + "-" +
         ZORUtils::randomNumericalStringWithLength(7) + "-" +
         ZORUtils::randomNumericalStringWithLength(7);
}

// Orders the first creation of the ids across every object of the process.
std::mutex& idCreationMutex() {
  // A local static is built on first use, and C++ lets only one thread build it when several
  // arrive together.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ZORDeviceUtil::ZORDeviceUtil()
    : ZORDeviceUtil(platform::Preferences::standard(), currentSystemFacts()) {}

ZORDeviceUtil::ZORDeviceUtil(std::shared_ptr<platform::Preferences> preferences, SystemFacts facts)
    : preferences_(std::move(preferences)), facts_(std::move(facts)) {}

// Static because the default constructor calls it to make an argument, before any member exists.
ZORDeviceUtil::SystemFacts ZORDeviceUtil::currentSystemFacts() {
  SystemFacts facts;
  facts.model = nonEmpty(platform::DeviceInfo::model());
  facts.platform = nonEmpty(platform::DeviceInfo::systemName());
  facts.softwareVersion = nonEmpty(platform::DeviceInfo::systemVersion());
  return facts;
}

std::optional<std::string> ZORDeviceUtil::deviceType() const {
  std::lock_guard lock(mutex_);
  return deviceType_;
}

void ZORDeviceUtil::setDeviceType(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  deviceType_ = std::move(value);
}

std::optional<std::string> ZORDeviceUtil::deviceSerialNumber() const {
  std::lock_guard lock(mutex_);
  return deviceSerialNumber_;
}

void ZORDeviceUtil::setDeviceSerialNumber(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  deviceSerialNumber_ = std::move(value);
}

std::string ZORDeviceUtil::countryOfResidence() const {
  {
    std::lock_guard lock(mutex_);
    // A value that was set is returned unchanged, even an empty one; only the locale's code goes
    // through nonEmpty.
    if (countryOfResidence_) return *countryOfResidence_;
  }
  return valueOrUnknown(nonEmpty(platform::Locale::current().countryCode()));
}

void ZORDeviceUtil::setCountryOfResidence(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  countryOfResidence_ = std::move(value);
}

std::string ZORDeviceUtil::preferredMarketplace() const {
  std::lock_guard lock(mutex_);
  return valueOrUnknown(preferredMarketplace_);
}

void ZORDeviceUtil::setPreferredMarketplace(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  preferredMarketplace_ = std::move(value);
}

std::shared_ptr<CMIOAuthHelper> ZORDeviceUtil::oAuthHelper() const {
  std::lock_guard lock(mutex_);
  // Locking the weak pointer gives the caller shared ownership, so the helper stays alive as long
  // as the caller keeps the result.
  return oAuthHelper_.lock();
}

void ZORDeviceUtil::setOAuthHelper(std::weak_ptr<CMIOAuthHelper> helper) {
  std::lock_guard lock(mutex_);
  oAuthHelper_ = std::move(helper);
}

std::shared_ptr<ZORRequestSigner> ZORDeviceUtil::requestSigner() const {
  std::lock_guard lock(mutex_);
  return requestSigner_.lock();
}

void ZORDeviceUtil::setRequestSigner(std::weak_ptr<ZORRequestSigner> signer) {
  std::lock_guard lock(mutex_);
  requestSigner_ = std::move(signer);
}

std::string ZORDeviceUtil::customerID() {
  {
    std::lock_guard lock(mutex_);
    if (customerID_) return *customerID_;
  }
  // mutex_ is free during the load, so preference access does not hold up the other getters. Two
  // threads may both get here; the check under the second lock keeps whichever value was cached
  // first.
  std::string value = loadOrCreate(kCustomerIdKey, &makeCustomerId);
  std::lock_guard lock(mutex_);
  if (!customerID_) customerID_ = std::move(value);
  return *customerID_;
}

std::string ZORDeviceUtil::sessionID() {
  {
    std::lock_guard lock(mutex_);
    if (sessionID_) return *sessionID_;
  }
  std::string value = loadOrCreate(kSessionIdKey, &makeSessionId);
  std::lock_guard lock(mutex_);
  if (!sessionID_) sessionID_ = std::move(value);
  return *sessionID_;
}

std::string ZORDeviceUtil::loadOrCreate(const char* key, std::string (*make)()) {
  std::lock_guard lock(idCreationMutex());
  // Looking up and creating under one lock stops another thread from making a second id between
  // the two steps.
  if (std::optional<std::string> stored = preferences_->stringForKey(key)) return *stored;
  std::string value = make();
  preferences_->setObject(value, key);
  // A failed flush is only logged: the new id is still returned, and the calling getter caches it
  // for this object's lifetime.
  if (std::optional<platform::Error> error = preferences_->synchronize()) {
    ZORLog::errorWithFormat("ZORDeviceUtil::loadOrCreate Could not store %s: %s", key,
                            error->toString().c_str());
  }
  return value;
}

std::string ZORDeviceUtil::model() const { return valueOrUnknown(facts_.model); }

std::string ZORDeviceUtil::platform() const { return valueOrUnknown(facts_.platform); }

std::string ZORDeviceUtil::softwareVersion() const {
  return valueOrUnknown(facts_.softwareVersion);
}

std::string ZORDeviceUtil::deviceLanguage() const {
  return valueOrUnknown(nonEmpty(platform::Locale::current().languageCode()));
}

std::string ZORDeviceUtil::userAgent() const {
  // The two fallbacks differ: with neither value known the text is nine colons followed by
  // "UNKNOWN".
  return ":::" + std::string(":::") + deviceType().value_or("") + ":::" + softwareVersion();
}

// Takes no lock itself, because the getters lock mutex_ and it is not recursive. Not const, since
// the first call may create and store the ids.
std::map<std::string, std::string> ZORDeviceUtil::deviceInfoMap() {
  std::map<std::string, std::string> map;
  map["model"] = model();
  map["platform"] = platform();
  map["softwareVersion"] = softwareVersion();
  map["countryOfResidence"] = countryOfResidence();
  map["MarketplaceID"] = preferredMarketplace();
  map["deviceLanguage"] = deviceLanguage();
  map["REMOTE_ADDR"] = remoteIP();
  map["HTTP_USER_AGENT"] = userAgent();
  map["CustomerId"] = customerID();
  map["Session"] = sessionID();
  return map;
}

std::string ZORDeviceUtil::valueOrUnknown(const std::optional<std::string>& value) {
  return value ? *value : std::string(kUnknown);
}
