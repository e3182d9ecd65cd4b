#pragma once

#include <stdexcept>
#include <string>

namespace tilpaxo {

// A failure of the socket layer: what was being done and the system's error number. The message
// is written for the operator ("cannot connect to 127.0.0.1:8001: Connection refused"); it never
// carries payload bytes (a password travels in them).
class SocketError : public std::runtime_error {
 public:
  enum class SystemText { Append, Omit };

  // With Append, the system's text for code follows what after ": ".
  SocketError(int code, const std::string& what, SystemText text = SystemText::Append);
  int Code() const { return code_; }

 private:
  int code_;
};

// The errors after which the connection is of no further use: reset, aborted or shut down.
bool IsConnectionGone(int code);

}  // namespace tilpaxo
