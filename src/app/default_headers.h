#pragma once

#include <string>
#include <vector>

namespace tilpaxo {

// The header memo's built-in lines: the block sent after the password at every source login.
inline std::vector<std::string> DefaultHeaderLines() {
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

// The password field's built-in value. A setting or the command line replaces it.
inline constexpr const char* kDefaultPassword = "vexmuldor";

}  // namespace tilpaxo
