#pragma once

#include <string>

namespace tilpaxo::testing {

// A port P on 127.0.0.1 such that P and P+1 were both free a moment ago.
int FreePortPair();

// A listening socket on 127.0.0.1:port (or on every local address), as another program holding
// the port would have; -1 when the port could not be taken.
int HoldPort(int port, bool everyAddress = false);

// True when something accepts a connection on 127.0.0.1:port.
bool PortAnswers(int port);

// A blocking connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// Sends every byte (no SIGPIPE); false when the connection failed first.
bool SendAll(int fd, const std::string& bytes);

}  // namespace tilpaxo::testing
