#pragma once

// The short-lived text-to-speech credentials of the stand-in services. The answer service hands
// them out in every reply's "ttsParameters"; the text-to-speech service accepts a request only
// when it is signed with them. They are test values of the local stand-in and guard nothing real.
//
//   {"endpoint": server.url("/"), "accessId": kTtsAccessId, "region": kTtsRegion,
//    "key": kTtsSigningKeyHex, "date": kTtsDate, "voice": kTtsVoice}
//
// The endpoint is the root of the stand-in server: requests go to kTtsPath below it.
namespace standin {

// The access id named in the request's Authorization value.
inline constexpr const char* kTtsAccessId = "STANDINTTSACCESS0001";
// The region: the third part of the credential scope.
inline constexpr const char* kTtsRegion = "local-1";
// The signing key, already derived: 32 bytes as 64 lower-case hexadecimal digits.
inline constexpr const char* kTtsSigningKeyHex =
    "8677bf427c9e2f2673525bdf33b19039368f0620f119bfc8955b90870cad0d35";
// The date the signature must use; its first eight characters are the scope's date.
inline constexpr const char* kTtsDate = "20261214T090000Z";
// The voice the stand-in offers.
inline constexpr const char* kTtsVoice = "Wren";
// Where the text-to-speech service listens, below the endpoint.
inline constexpr const char* kTtsPath = "/CreateSpeech";

}  // namespace standin
