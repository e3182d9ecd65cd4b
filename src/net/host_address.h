#pragma once

#include <netinet/in.h>

#include <string>

namespace tilpaxo {

// The IPv4 endpoint for a host text and port: "localhost" in any letter case is the loopback
// address, a dotted address is taken as it is, any other name is looked up (blocking) and its first
// IPv4 address used. Throws SocketError when the name does not resolve or the port is not 1-65535.
sockaddr_in ResolveIPv4(const std::string& host, int port);

}  // namespace tilpaxo
