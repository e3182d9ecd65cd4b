/*
 * Turns a host text and a port into an IPv4 socket address, going from the cheapest test to the
 * dearest: the port range, the fixed loopback name, a dotted address, and only then the system
 * resolver, which can block. Failures leave as SocketError, so no half-filled endpoint is
 * returned.
 */
#include "net/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/socket_error.h"

namespace tilpaxo {

namespace {

in_addr LookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    if (found != nullptr) ::freeaddrinfo(found);
    // getaddrinfo has its own codes; the name simply does not resolve.
    throw SocketError(EHOSTUNREACH, "the server name \"" + host + "\" does not resolve",
                      SocketError::SystemText::Omit);
  }
  in_addr address{};
  // The AF_INET hint makes this entry a sockaddr_in. The address is copied out because the list is
  // freed next.
  std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
              sizeof address);
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

sockaddr_in ResolveIPv4(const std::string& host, int port) {
  if (port < 1 || port > 65535) {
    throw SocketError(EINVAL, "port " + std::to_string(port) + " out of range");
  }
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<uint16_t>(port));
  if (::strcasecmp(host.c_str(), "localhost") == 0) {
    endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (::inet_pton(AF_INET, host.c_str(), &endpoint.sin_addr) != 1) {
    endpoint.sin_addr = LookUp(host);
  }
  return endpoint;
}

}  // namespace tilpaxo
