#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nsv/nsv_reader.h"

namespace tilpaxo {

// Lays out an outgoing frame, shared by the file reader and the live input: the header as it came,
// or with `subtitle`'s "SUBT" chunk spliced in when it is pending and goes into this frame (no aux
// chunk yet, and both length fields still hold it). `header` holds the whole header, `headerSize`
// bytes. `out` is sized for the whole frame and filled up to its video and audio data; returns
// where that data goes. `spliced` tells whether the chunk went in; the caller clears Pending once
// the frame is complete.
size_t BeginNsvFrame(const uint8_t* header, size_t headerSize, const TSUBT& subtitle,
                     std::vector<uint8_t>& out, bool& spliced);

// The same for a frame already whole in memory: true and the spliced frame in `out` when the
// pending subtitle went in (Pending is then cleared); false, `out` untouched, when it waits.
bool SpliceSubtitleInto(std::span<const uint8_t> frame, TSUBT& subtitle, std::vector<uint8_t>& out);

// Whether the frame starts with a sync header.
bool IsNsvSyncFrame(std::span<const uint8_t> frame);

}  // namespace tilpaxo
