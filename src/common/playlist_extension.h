#pragma once

#include <string_view>

namespace tilpaxo {

// A name ending in ".m3u" or ".txt", in any case: a playlist to import rather than a file to play.
bool HasPlaylistExtension(std::string_view name);

}  // namespace tilpaxo
