#include "nsvmux/probe_run.h"

#include <cstdio>
#include <ostream>

namespace tilpaxo::nsvmux {
namespace {

std::string Fourcc(const std::array<uint8_t, 4>& code) {
  return std::string(reinterpret_cast<const char*>(code.data()), 4);
}

std::string OpenFailure(int64_t result) {
  if (result == TNSVReader::kCannotOpen)
    return "cannot be opened (missing, unreadable or not a regular file)";
  if (result == TNSVReader::kNoSync)
    return "no sync frame found (no \"NSVs\" marker where the scan looks, or 2000 bytes or less)";
  return "open failed with " + std::to_string(result);
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    if (c >= 0x80) {
      if ((c >> 5) == 6)
        extra = 1;
      else if ((c >> 4) == 14)
        extra = 2;
      else if ((c >> 3) == 30)
        extra = 3;
      else
        return false;
    }
    for (size_t k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

// A JSON string; bytes that are no UTF-8 are taken as Latin-1, as the old 8-bit texts were.
std::string JsonString(const std::string& s) {
  const bool utf8 = ValidUtf8(s);
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    char esc[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Plain-text form of a subtitle text: printable, one line.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

std::string ProbeText(const ProbeReport& r) {
  std::string t = "file: " + r.file + "\n";
  if (r.openResult < 0) return t + "not streamable: " + OpenFailure(r.openResult) + "\n";
  t += "first sync offset: " + std::to_string(r.openResult) + "\n";
  t += "video: " + Fourcc(r.format.VideoFormat) + "\n";
  t += "audio: " + Fourcc(r.format.AudioFormat) + "\n";
  t += "size: " + std::to_string(r.format.Width) + "x" + std::to_string(r.format.Height) + "\n";
  t += "frame rate code: " + std::to_string(r.format.FrameRate) + " (" +
       (r.frameDurationUs == 0 ? std::string("names no rate")
                               : std::to_string(r.frameDurationUs) + " us per frame") +
       ")\n";
  t += "frames: " + std::to_string(r.frames) + "\n";
  t += "sync frames: " + std::to_string(r.syncFrames) + "\n";
  t += "aux chunks: " + std::to_string(r.auxChunks) + "\n";
  if (r.formatChanges != 0)
    t += "sync headers with another format: " + std::to_string(r.formatChanges) + "\n";
  for (const SubtitleFound& s : r.subtitles) {
    t += "subtitle: frame " + std::to_string(s.frame) + ", byte " + std::to_string(s.offset) +
         ", language " + Quoted(s.language) + ", text " + Quoted(s.text) + ", duration " +
         std::to_string(s.duration);
    if (!s.problem.empty()) t += " (malformed: " + s.problem + ")";
    t += "\n";
  }
  for (const std::string& w : r.warnings) t += "warning: " + w + "\n";
  if (r.stoppedEarly) {
    t += "stops at byte " + std::to_string(r.stopOffset) + " of " + std::to_string(r.fileSize) +
         ": " + r.stopReason + "\n";
  } else {
    t += "reads to the end (" + std::to_string(r.fileSize) + " bytes)\n";
  }
  return t;
}

std::string ProbeJson(const ProbeReport& r) {
  std::string j = "{\"file\":" + JsonString(r.file);
  if (r.openResult < 0) {
    return j + ",\"streamable\":false,\"open_result\":" + std::to_string(r.openResult) +
           ",\"error\":" + JsonString(OpenFailure(r.openResult)) + "}\n";
  }
  j += ",\"streamable\":true,\"first_sync_offset\":" + std::to_string(r.openResult);
  j += ",\"video_fourcc\":" + JsonString(Fourcc(r.format.VideoFormat));
  j += ",\"audio_fourcc\":" + JsonString(Fourcc(r.format.AudioFormat));
  j += ",\"width\":" + std::to_string(r.format.Width);
  j += ",\"height\":" + std::to_string(r.format.Height);
  j += ",\"frame_rate_code\":" + std::to_string(r.format.FrameRate);
  j += ",\"frame_duration_us\":" + std::to_string(r.frameDurationUs);
  j += ",\"frames\":" + std::to_string(r.frames);
  j += ",\"sync_frames\":" + std::to_string(r.syncFrames);
  j += ",\"aux_chunks\":" + std::to_string(r.auxChunks);
  j += ",\"format_changes\":" + std::to_string(r.formatChanges);
  j += ",\"subtitles\":[";
  for (size_t i = 0; i < r.subtitles.size(); ++i) {
    const SubtitleFound& s = r.subtitles[i];
    if (i != 0) j += ",";
    j += "{\"frame\":" + std::to_string(s.frame) + ",\"offset\":" + std::to_string(s.offset) +
         ",\"language\":" + JsonString(s.language) + ",\"text\":" + JsonString(s.text) +
         ",\"duration\":" + std::to_string(s.duration) +
         ",\"problem\":" + (s.problem.empty() ? std::string("null") : JsonString(s.problem)) + "}";
  }
  j += "],\"warnings\":[";
  for (size_t i = 0; i < r.warnings.size(); ++i) {
    if (i != 0) j += ",";
    j += JsonString(r.warnings[i]);
  }
  j += "],\"file_size\":" + std::to_string(r.fileSize);
  j += ",\"stop_offset\":" + std::to_string(r.stopOffset);
  j += ",\"stopped_early\":" + std::string(r.stoppedEarly ? "true" : "false");
  j += ",\"stop_reason\":" + (r.stoppedEarly ? JsonString(r.stopReason) : std::string("null"));
  return j + "}\n";
}

int RunProbe(const ProbeOptions& options, std::ostream& out, std::ostream& err) {
  const ProbeReport report = ProbeFile(options.file);
  out << (options.json ? ProbeJson(report) : ProbeText(report));
  if (report.openResult < 0) {
    err << "nsvmux: " << options.file << ": " << OpenFailure(report.openResult) << "\n";
    return 1;
  }
  return report.stoppedEarly ? 3 : 0;
}

}  // namespace tilpaxo::nsvmux
