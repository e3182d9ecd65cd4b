#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tilpaxo {

// What the title relay looks at in a received block.
inline constexpr size_t kRelayMinBlock = 16;
inline constexpr size_t kRelayMaxBlock = 2048;
inline constexpr size_t kRelayExaminedPrefix = 1024;
inline constexpr std::string_view kRelaySongMarker = "&mode=updinfo&song=";
inline constexpr std::string_view kRelayEndMarker = " HTTP/1.0";

// The title to pass on for one received block, already percent-encoded for SendTitle, or nullopt
// when the block is to be dropped. A block qualifies when it is 16 to 2048 bytes long and its
// first 1024 bytes hold a title request of the form SendTitle writes:
// "...?pass=PASSWORD&mode=updinfo&song=TITLE HTTP/1.0". The pass= parameter before the song
// marker (up to the next "&", its %XX escapes decoded) must equal `password` exactly; an empty
// password accepts nothing. The title runs from the marker to the first " HTTP/1.0", and is empty
// when that is missing.
std::optional<std::string> RelayedTitle(std::string_view block, std::string_view password);

// Percent-encodes a received title for SendTitle: ASCII letters, digits, "-", ".", "_", "~", "+"
// and a "%" followed by two hexadecimal digits are copied, so a title that arrives encoded goes on
// unchanged; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string RelayEncode(std::string_view title);

}  // namespace tilpaxo
