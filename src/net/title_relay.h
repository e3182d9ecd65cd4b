#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tilpaxo {

// A title request on the relay's port is gathered whole before it is judged, up to this size: a
// request that arrives in pieces, or whose title is long once encoded, is judged as the whole it
// is.
inline constexpr size_t kRelayMinRequest = 16;
inline constexpr size_t kRelayMaxRequest = 8192;
inline constexpr std::string_view kRelaySongMarker = "&mode=updinfo&song=";
inline constexpr std::string_view kRelayEndMarker = " HTTP/1.0";

// One connection's bytes until its request is whole: up to the empty line that ends an HTTP
// request's head.
class RelayRequest {
 public:
  enum class State { Incomplete, Complete, TooLarge };

  // Adds a block; nothing more is taken once the request is complete or too large.
  State Add(std::string_view block);
  State Now() const { return state_; }
  // The request: up to its empty line when complete, else what came.
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  State state_ = State::Incomplete;
};

// What becomes of a request.
struct RelayVerdict {
  // The title to pass on, percent-encoded for SendTitle; nullopt when the request is dropped.
  std::optional<std::string> title;
  // The request carried the station's password (then `why` is no stranger's business).
  bool passwordProved = false;
  // It carried a pass= value that is not the password: a guess.
  bool wrongPassword = false;
  // Why it is dropped.
  std::string why;
};

// Judges a request by its first line, which must be of the form SendTitle writes:
// "...?pass=PASSWORD&mode=updinfo&song=TITLE HTTP/1.0". The pass= parameter before the song marker
// (up to the next "&", its %XX escapes decoded) must equal `password` exactly, and `password` must
// be one the live ports accept (neither empty nor the built-in one). The title runs from the marker
// to " HTTP/1.0" (or another " HTTP/" version, or the line's end); an empty one is dropped, never
// sent.
RelayVerdict JudgeRelayRequest(std::string_view request, std::string_view password);

// Percent-encodes a received title for SendTitle: ASCII letters, digits, "-", ".", "_", "~", "+"
// and a "%" followed by two hexadecimal digits are copied, so a title that arrives encoded goes on
// unchanged; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string RelayEncode(std::string_view title);

}  // namespace tilpaxo
