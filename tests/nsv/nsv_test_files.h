#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "nsv/nsv_frame_writer.h"
#include "nsv/nsv_reader.h"
#include "temp_dir.h"

namespace tilpaxo::testing {

using Bytes = std::vector<uint8_t>;

// `size` bytes that never contain "NSVs" (they climb by 7, the marker's bytes do not).
Bytes Pattern(size_t size, uint8_t seed = 0);
Bytes Concat(std::initializer_list<Bytes> parts);

// Frames whose video and audio are Pattern bytes.
Bytes SyncFrame(const NsvSyncFields& sync, size_t video, size_t audio,
                const std::vector<NsvAuxChunk>& aux = {});
Bytes NonSyncFrame(size_t video, size_t audio, const std::vector<NsvAuxChunk>& aux = {});

// The data of the SUBT chunk that carries `subtitle`, built field by field.
Bytes SubtitleChunkData(const TSUBT& subtitle);
// A subtitle ready to splice: texts, duration, start-up trailer, PayloadLength, Pending.
TSUBT PendingSubtitle(const std::string& language, const std::string& text, uint16_t duration);

}  // namespace tilpaxo::testing
