#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The window's built-in values: what every front end starts from and what the settings file falls
// back to when a key is missing.
namespace tilpaxo::defaults {

// The server: the local machine's loopback address; titles go to the port, the source logs in on
// the port plus one.
inline constexpr const char* kServer = "127.0.0.1";
inline constexpr int32_t kPort = 8000;
inline constexpr const char* kPortText = "8000";

// The password field's built-in value. A setting or the command line replaces it.
inline constexpr const char* kPassword = "vexmuldor";

// The subtitle fields Kalba, Tekstas and Trukme.
inline constexpr const char* kLanguage = "lithuanian";
inline constexpr const char* kSubtitleText = "bla";
inline constexpr int32_t kSubtitleDuration = 100;
inline constexpr const char* kSubtitleDurationText = "100";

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
