#pragma once

#include <string>

#include "common/result.h"

namespace tilpaxo {

// Where the Server field (or --server, or the settings' Server key) points.
struct ServerTarget {
  std::string host;
  // The server's port: the Port field's, or the one written in the text before the mount.
  int port = 0;
  // "/live.nsv": icecast2's own source protocol on that one port. Empty: the SHOUTcast login on
  // port + 1 and titles on port, with the host exactly as typed.
  std::string mount;

  bool HasMount() const { return !mount.empty(); }
  bool operator==(const ServerTarget&) const = default;
};

// Reads a Server text, with `port` the Port field's value:
// - "HOST" (no "/" and no "://"): unchanged, the SHOUTcast login;
// - "HOST/MOUNT" or "HOST:PORT/MOUNT": icecast2's protocol on the mount, the port in the text
//   before the Port field's;
// - "http://HOST[:PORT]/MOUNT", a stream address as listeners use it: the same.
// Blanks around a text with a mount are dropped. Fails, saying why, for a text that cannot work:
// another scheme than http, no host, no mount, a bad port, user details before the host, or a
// mount with blanks, control bytes, "?", "#" or bytes beyond ASCII.
Result<ServerTarget> ParseServerText(const std::string& text, int port);

}  // namespace tilpaxo
