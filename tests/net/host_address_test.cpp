/*
 * Checks how a host text and a port become an IPv4 socket address: which hosts give a known
 * address, and which hosts and ports throw SocketError.
 */
#include "net/host_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/socket_error.h"

namespace tilpaxo {
namespace {

std::string Dotted(const sockaddr_in& endpoint) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &endpoint.sin_addr, text, sizeof text);
  return text;
}

TEST(ResolveIPv4, LocalhostInAnyCaseAndDottedAddressesNeedNoLookUp) {
  const std::pair<std::string, std::string> cases[] = {{"localhost", "127.0.0.1"},
                                                       {"LocalHost", "127.0.0.1"},
                                                       {"LOCALHOST", "127.0.0.1"},
                                                       {"10.20.30.40", "10.20.30.40"},
                                                       {"127.0.0.1", "127.0.0.1"}};
  for (const auto& [host, address] : cases) {
    const sockaddr_in endpoint = ResolveIPv4(host, 8001);
    EXPECT_EQ(endpoint.sin_family, AF_INET) << host;
    EXPECT_EQ(Dotted(endpoint), address) << host;
    // The port is stored in network byte order: 8001 is 0x1F41, which a little-endian machine
    // would read as 16671 without ntohs.
    EXPECT_EQ(ntohs(endpoint.sin_port), 8001) << host;
  }
}

TEST(ResolveIPv4, NamesThatDoNotResolveFail) {
  // The .invalid domain is reserved and never registered, so this name has no address.
  for (const std::string host : {"no-such-host.invalid", ""}) {
    EXPECT_THROW(ResolveIPv4(host, 8000), SocketError) << host;
  }
}

TEST(ResolveIPv4, PortsOutsideTheTcpRangeFail) {
  // Cut to 16 bits, -1 would turn into the valid port 65535 and 65536 into 0, so the range has to
  // be checked on the int.
  for (const int port : {0, -1, 65536, 1 << 30}) {
    EXPECT_THROW(ResolveIPv4("127.0.0.1", port), SocketError) << port;
  }
  EXPECT_EQ(ntohs(ResolveIPv4("127.0.0.1", 65535).sin_port), 65535);
}

}  // namespace
}  // namespace tilpaxo
