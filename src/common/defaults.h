#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The window's built-in values: what every front end starts from and what the settings file falls
// back to when a key is missing.
namespace tilpaxo::defaults {

// A field shows its built-in number as text, and code falls back on the number: the number is read
// from the text when compiling, so that the two cannot differ. Anything but digits stops the build.
constexpr int32_t DigitsValue(std::string_view digits) {
  int32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') throw "a built-in number holds only digits";
    value = value * 10 + (c - '0');
  }
  return value;
}

// The server: the local machine's loopback address; titles go to the port, the source logs in on
// the port plus one.
inline constexpr const char* kServer = "127.0.0.1";
inline constexpr const char* kPortText = "8000";
inline constexpr int32_t kPort = DigitsValue(kPortText);

// The password field's built-in value. A setting or the command line replaces it.
inline constexpr const char* kPassword = "vexmuldor";

// The subtitle fields Kalba, Tekstas and Trukme.
inline constexpr const char* kLanguage = "lithuanian";
inline constexpr const char* kSubtitleText = "bla";
inline constexpr const char* kSubtitleDurationText = "100";
inline constexpr int32_t kSubtitleDuration = DigitsValue(kSubtitleDurationText);

// WaitForLive's ports: title requests are relayed from this one, and the next takes a live source.
inline constexpr int kLivePort = 5000;

// The header memo's built-in lines: the block sent after the password at every source login.
inline std::vector<std::string> HeaderLines() {
  return {
      "content-type:video/nsv",
      "icy-metadata:1",
      "icy-name:Tilpaxo",
      "icy-genre:Music",
      "icy-pub:0",
      "icy-br:400",
      "icy-url:http://127.0.0.1:8000/",
      "icy-irc:#random",
      "icy-icq:0",
      "icy-reset:1",
  };
}

}  // namespace tilpaxo::defaults
