#pragma once

#include <string>

namespace tilpaxo::testing {

// A port P on 127.0.0.1 such that P and P+1 were both free a moment ago.
int FreePortPair();

// True when something accepts a connection on 127.0.0.1:port.
bool PortAnswers(int port);

// A blocking connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// Sends every byte (no SIGPIPE); false when the connection failed first.
bool SendAll(int fd, const std::string& bytes);

}  // namespace tilpaxo::testing
