// Feeds arbitrary bytes to the reading of icecast2's answer to a mount login, as a connection
// brings them, and the same bytes' first line to the Server text reader. Aborts when an invariant
// breaks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/mount_protocol.h"
#include "net/server_text.h"

namespace {

using tilpaxo::MountAnswer;
using tilpaxo::ParseServerText;
using tilpaxo::ReadMountAnswer;
using tilpaxo::ServerTarget;
using State = MountAnswer::State;

// Takes the place of assert, which would vanish in a build with NDEBUG. The abort is what makes
// libFuzzer keep the input as a crash.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// In the other states more bytes may still decide the answer, so CheckAnswer asks nothing of a
// prefix that is not final.
bool IsFinal(State state) {
  return state == State::Accepted || state == State::Refused || state == State::NotHttp ||
         state == State::TooLong;
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there and count as
// a control byte.
bool Shows(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

void CheckAnswer(std::string_view bytes) {
  const MountAnswer whole = ReadMountAnswer(bytes);
  if (whole.state == State::Accepted || whole.state == State::Refused) {
    Require(whole.headEnd > 0 && whole.headEnd <= bytes.size(), "head ends inside the bytes");
    Require(whole.headEnd <= MountAnswer::kMaxHeadBytes, "head within its limit");
    // headEnd is the offset just past the head, and the check above that it is greater than 0
    // keeps this index in range.
    Require(bytes[whole.headEnd - 1] == '\n', "head ends after a line feed");
    Require((whole.status >= 200 && whole.status < 300) == (whole.state == State::Accepted),
            "accepted exactly for 2xx");
  }
  // Bytes that arrive later never change an answer that was already final.
  for (size_t cut = 0; cut <= bytes.size(); cut += 1 + cut / 8) {
    // The step grows with the cut (0, 1, ... 8, 10, 12, 14, 16, 19), so short prefixes are tried
    // one by one and a long input still costs few rounds.
    const MountAnswer part = ReadMountAnswer(bytes.substr(0, cut));
    if (!IsFinal(part.state)) continue;
    Require(part.state == whole.state, "a final answer stays final");
    Require(part.status == whole.status && part.headEnd == whole.headEnd,
            "a final answer keeps its status and head");
  }
  if (IsFinal(whole.state) && whole.state != State::Accepted) {
    // substr throws when headEnd lies past the end, so NotHttp and TooLong, whose headEnd is not
    // checked above, need an offset inside the bytes too.
    const std::string reason =
        tilpaxo::MountRefusalReason(whole, bytes.substr(whole.headEnd), "127.0.0.1:8000", "/a.nsv");
    Require(!reason.empty() && Shows(reason), "a reason is shown without control bytes");
    Require(reason.size() < 1000, "a reason stays short");
  }
}

void CheckServerText(std::string_view bytes) {
  // Without a line feed find gives npos, and substr then takes the whole input.
  const std::string text(bytes.substr(0, bytes.find('\n')));
  const tilpaxo::Result<ServerTarget> target = ParseServerText(text, 8000);
  if (!target) {
    Require(!target.error().empty(), "a refusal says why");
    return;
  }
  if (!target->HasMount()) {
    // 8000 is the default passed in above. Text without a mount is not split, so an accepted
    // "host:9000" would have to come back whole, with port 8000.
    Require(target->host == text && target->port == 8000, "a plain host stays as typed");
    return;
  }
  Require(target->mount.size() > 1 && target->mount[0] == '/', "a mount starts with /");
  Require(!target->host.empty(), "a mount has a host");
  Require(target->port >= 1 && target->port <= 65535, "the port is a port");
  // A space or line break would split the request line, and ? or # would end the path.
  for (const char c : target->host + target->mount) {
    const auto byte = static_cast<unsigned char>(c);
    Require(byte > 32 && byte < 127 && c != '?' && c != '#', "no byte that breaks a request");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckAnswer(bytes);
  CheckServerText(bytes);
  return 0;
}
