/*
 * Pins the domain, code and exact text of the errors that KFError builds, so a changed number or
 * reworded message fails here. One table covers the named makers; two further tests cover an error
 * made from a bare code and the decimal sign in a text with seconds.
 */
#include "speech/KFError.h"

#include <clocale>

#include <gtest/gtest.h>
#include "support/ScopedNumericLocale.h"

namespace {

struct ErrorCase {
  platform::Error error;
  long code;
  const char* description;
};

TEST(KFErrorTest, EachMakerGivesTheDomainCodeAndExactText) {
  // Codes are shared: 1002 covers queue failures and a failed producer write, so only the text
  // tells them apart. Buffer errors put the index after the call's name: index 2 with status -1
  // gives AudioQueueAllocateBuffer[2] error: [-1]. Seconds get three decimals, so 0.25 reads
  // 0.250s.
  const ErrorCase cases[] = {
      {KFError::responseNotJSON(), 1001, "Failed to parse response JSON"},
      {KFError::audioQueueFailed("AudioQueueNewInput", -50), 1002,
       "AudioQueueNewInput error: [-50]"},
      {KFError::audioQueueFailed("AudioQueueGetProperty StreamDescription", 7), 1002,
       "AudioQueueGetProperty StreamDescription error: [7]"},
      {KFError::audioQueueBufferFailed("AudioQueueAllocateBuffer", 2, -1), 1002,
       "AudioQueueAllocateBuffer[2] error: [-1]"},
      {KFError::audioQueueBufferFailed("AudioQueueEnqueueBuffer", 0, 12), 1002,
       "AudioQueueEnqueueBuffer[0] error: [12]"},
      {KFError::producerWriteFailed(-1), 1002, "[-1] Failed to write to producer stream"},
      {KFError::footerWriteFailed(-1), 1003, "[-1] Failed to sent footer"},
      {KFError::producerStreamError(), 1003, "NSStreamEventErrorOccured"},
      {KFError::unexpectedStatus(500, "oops"), 1003, "[500] oops"},
      {KFError::connectionTimeout(3), 1004, "Connection timeout [3.000s]"},
      {KFError::responseTimeout(0.25), 1007, "Response timeout [0.250s]"},
      {KFError::requestExpired(403), 1008,
       "[403] Date&Time settings on the device is not correct."},
      {KFError::missingParameter(400, "no locale"), 1009, "[400] no locale"},
      {KFError::missingParameter("Missing URL to be signed"), 1009, "Missing URL to be signed"},
      {KFError::connectionFailed(-1004, "Could not connect"), 1010,
       "Connection failed with error code [-1004] and details [Could not connect]"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Spelled out instead of using the constant, so that a change to the constant itself is
    // caught.
    EXPECT_EQ(c.error.domain, "com.tarnix.saltmarsh.kelpfield.ErrorDomain");
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.description, c.description);
  }
}

TEST(KFErrorTest, WithoutMessageHasNoDescriptionAndEmptyUserInfo) {
  // No text is derived from the code: 1004 is a timeout in the table above, yet here the
  // description stays empty.
  platform::Error error = KFError::kfErrorWithCode(1004, std::nullopt);
  EXPECT_EQ(error.domain, kKFErrorDomain);
  EXPECT_EQ(error.code, 1004);
  EXPECT_TRUE(error.description.empty());
  EXPECT_TRUE(error.userInfo.empty());
}

TEST(KFErrorTest, SecondsUseAFullStopWhateverTheProcessLocale) {
  // A locale with a decimal comma; the text must not change.
  platform::Error error;
  {
    testsupport::ScopedNumericLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.switched()) << "de_DE.UTF-8 is not installed (scripts/setup installs it)";
    // The maker formats the text, so it has to be called while the German locale is on; following
    // that locale would give 1,500s.
    error = KFError::connectionTimeout(1.5);
  }
  EXPECT_EQ(error.description, "Connection timeout [1.500s]");
}

}  // namespace
