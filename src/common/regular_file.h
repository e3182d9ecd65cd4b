#pragma once

#include <cstddef>
#include <string>

namespace tilpaxo {

// What a file that is neither a regular file nor a directory (a FIFO, a device, a socket) gives
// instead of an errno: such a file could hold a read or a write for ever, or never end.
inline constexpr int kNotRegularFile = -1;

// "Not a regular file" for kNotRegularFile, else the system's text for the errno, trimmed.
std::string FileErrorReason(int error);

// Opens `path` for reading without waiting on a FIFO, and keeps the descriptor only for a regular
// file (EISDIR for a directory). Returns 0 with `fd` set, or the error.
int OpenRegularFileForReading(const std::string& path, int& fd);

// Opens `path` for writing, created (mode 0666 less the umask) when missing, then emptied; an
// existing file that is not regular is refused before anything is changed. Returns 0 with `fd`
// set, or the error.
int OpenRegularFileForWriting(const std::string& path, int& fd);

// Reads the whole regular file: 0, or the error that stopped it; EFBIG once it holds more than
// `maxBytes`, EINTR when a stop signal came meanwhile.
int ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::string& content);

}  // namespace tilpaxo
