#pragma once

#include <stdexcept>
#include <string>

namespace tilpaxo {

// A failure of the socket layer: what was being done and the system's error number. Messages never
// carry payload bytes (a password travels in them).
class SocketError : public std::runtime_error {
 public:
  SocketError(int code, const std::string& what);
  int Code() const { return code_; }

 private:
  int code_;
};

// The errors after which the connection is of no further use: reset, aborted or shut down.
bool IsConnectionGone(int code);

}  // namespace tilpaxo
