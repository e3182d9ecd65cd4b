/*
 * Renders a ProbeReport as lines of text or as one JSON object and turns it into an exit status.
 * RunProbe has the file probed, prints the chosen form to `out` and, when the file could not be
 * opened, adds a message on `err`. In that case both forms end after the error, because the format
 * and the counts were never filled in. Subtitle strings come from the file and may hold any bytes,
 * so they pass through JsonString or Quoted, which escape quotes, backslashes and control
 * characters.
 */
#include "nsvmux/probe_run.h"

#include <cstdio>
#include <ostream>

namespace tilpaxo::nsvmux {
namespace {

std::string Fourcc(const std::array<uint8_t, 4>& code) {
  // The array has no terminating zero, so the length is given.
  return std::string(reinterpret_cast<const char*>(code.data()), 4);
}

// Turns the reader's negative open result into words for both report forms and for the message on
// `err`; a code without its own wording is shown as a number.
std::string OpenFailure(int64_t result) {
  if (result == TNSVReader::kCannotOpen) {
    return "cannot be opened (missing, unreadable or not a regular file)";
  }
  if (result == TNSVReader::kNoSync) {
    return "no sync frame found (no \"NSVs\" marker where the scan looks, or 2000 bytes or less)";
  }
  return "open failed with " + std::to_string(result);
}

// Looks at the bit pattern of each lead byte for the number of continuation bytes, then checks
// that they follow. C3 A9 passes: C3 >> 5 is 6, so one more byte is due, and A9 >> 6 is 2. E9
// followed by 't' fails: E9 >> 4 is 14, but 't' >> 6 is 1. A continuation byte without a lead
// matches no pattern and fails as well.
bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    if (byte >= 0x80) {
      if ((byte >> 5) == 6) {
        extra = 1;
      } else if ((byte >> 4) == 14) {
        extra = 2;
      } else if ((byte >> 3) == 30) {
        extra = 3;
      } else {
        return false;
      }
    }
    for (size_t k = 1; k <= extra; ++k) {
      // The bound is tested before the byte is read, so a sequence cut off by the end of the text
      // counts as invalid.
      if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A JSON string; bytes that are no UTF-8 are taken as Latin-1, as the old 8-bit texts were.
std::string JsonString(const std::string& text) {
  // Decided once for the whole text: a single malformed sequence makes every byte from 0x80 up
  // count as Latin-1.
  const bool utf8 = ValidUtf8(text);
  std::string out = "\"";
  for (char character : text) {
    const auto byte = static_cast<uint8_t>(character);
    char escaped[8];
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += character;
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += character;
    }
  }
  return out + "\"";
}

// Plain-text form of a subtitle text: printable, one line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char character : text) {
    const auto byte = static_cast<uint8_t>(character);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += character;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      // A line feed becomes \x0A, which keeps each subtitle on one line of the report. Bytes from
      // 0x80 up are passed on unchanged.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += character;
    }
  }
  return out + "\"";
}

}  // namespace

std::string ProbeText(const ProbeReport& report) {
  std::string text = "file: " + report.file + "\n";
  // The sign of openResult decides the form: negative is an error code, zero or more is the offset
  // printed below.
  if (report.openResult < 0) {
    return text + "not streamable: " + OpenFailure(report.openResult) + "\n";
  }
  text += "first sync offset: " + std::to_string(report.openResult) + "\n";
  text += "video: " + Fourcc(report.format.VideoFormat) + "\n";
  text += "audio: " + Fourcc(report.format.AudioFormat) + "\n";
  text += "size: " + std::to_string(report.format.Width) + "x" +
          std::to_string(report.format.Height) + "\n";
  text += "frame rate code: " + std::to_string(report.format.FrameRate) + " (" +
          (report.frameDurationUs == 0 ? std::string("names no rate")
                                       : std::to_string(report.frameDurationUs) + " us per frame") +
          ")\n";
  text += "frames: " + std::to_string(report.frames) + "\n";
  text += "sync frames: " + std::to_string(report.syncFrames) + "\n";
  text += "aux chunks: " + std::to_string(report.auxChunks) + "\n";
  if (report.formatChanges != 0) {
    text += "sync headers with another format: " + std::to_string(report.formatChanges) + "\n";
  }
  for (const SubtitleFound& subtitle : report.subtitles) {
    text += "subtitle: frame " + std::to_string(subtitle.frame) + ", byte " +
            std::to_string(subtitle.offset) + ", language " + Quoted(subtitle.language) +
            ", text " + Quoted(subtitle.text) + ", duration " + std::to_string(subtitle.duration);
    // A malformed subtitle is still listed with the fields that could be decoded; the rest keep
    // their empty or zero defaults.
    if (!subtitle.problem.empty()) text += " (malformed: " + subtitle.problem + ")";
    text += "\n";
  }
  for (const std::string& warning : report.warnings) text += "warning: " + warning + "\n";
  if (report.stoppedEarly) {
    text += "stops at byte " + std::to_string(report.stopOffset) + " of " +
            std::to_string(report.fileSize) + ": " + report.stopReason + "\n";
  } else {
    text += "reads to the end (" + std::to_string(report.fileSize) + " bytes)\n";
  }
  return text;
}

std::string ProbeJson(const ProbeReport& report) {
  std::string json = "{\"file\":" + JsonString(report.file);
  // The object is closed early here, so a consumer has to look at "streamable" before it expects
  // the other keys.
  if (report.openResult < 0) {
    return json + ",\"streamable\":false,\"open_result\":" + std::to_string(report.openResult) +
           ",\"error\":" + JsonString(OpenFailure(report.openResult)) + "}\n";
  }
  json += ",\"streamable\":true,\"first_sync_offset\":" + std::to_string(report.openResult);
  json += ",\"video_fourcc\":" + JsonString(Fourcc(report.format.VideoFormat));
  json += ",\"audio_fourcc\":" + JsonString(Fourcc(report.format.AudioFormat));
  json += ",\"width\":" + std::to_string(report.format.Width);
  json += ",\"height\":" + std::to_string(report.format.Height);
  json += ",\"frame_rate_code\":" + std::to_string(report.format.FrameRate);
  json += ",\"frame_duration_us\":" + std::to_string(report.frameDurationUs);
  // Counts are written even when they are zero, unlike in the text form, which leaves out a zero
  // count of format changes. The set of keys is thus the same for every file that opens.
  json += ",\"frames\":" + std::to_string(report.frames);
  json += ",\"sync_frames\":" + std::to_string(report.syncFrames);
  json += ",\"aux_chunks\":" + std::to_string(report.auxChunks);
  json += ",\"format_changes\":" + std::to_string(report.formatChanges);
  json += ",\"subtitles\":[";
  for (size_t i = 0; i < report.subtitles.size(); ++i) {
    const SubtitleFound& subtitle = report.subtitles[i];
    // The comma goes before each element but the first, so an empty list comes out as [].
    if (i != 0) json += ",";
    json += "{\"frame\":" + std::to_string(subtitle.frame) +
            ",\"offset\":" + std::to_string(subtitle.offset) +
            ",\"language\":" + JsonString(subtitle.language) +
            ",\"text\":" + JsonString(subtitle.text) +
            ",\"duration\":" + std::to_string(subtitle.duration) + ",\"problem\":" +
            (subtitle.problem.empty() ? std::string("null") : JsonString(subtitle.problem)) + "}";
  }
  json += "],\"warnings\":[";
  for (size_t i = 0; i < report.warnings.size(); ++i) {
    if (i != 0) json += ",";
    json += JsonString(report.warnings[i]);
  }
  json += "],\"file_size\":" + std::to_string(report.fileSize);
  json += ",\"stop_offset\":" + std::to_string(report.stopOffset);
  json += ",\"stopped_early\":" + std::string(report.stoppedEarly ? "true" : "false");
  // null, not an empty string, marks a read to the end, just as "problem" does for a well-formed
  // subtitle.
  json += ",\"stop_reason\":" +
          (report.stoppedEarly ? JsonString(report.stopReason) : std::string("null"));
  return json + "}\n";
}

int RunProbe(const ProbeOptions& options, std::ostream& out, std::ostream& err) {
  const ProbeReport report = ProbeFile(options.file);
  out << (options.json ? ProbeJson(report) : ProbeText(report));
  // Has to come before the test of stoppedEarly: ProbeFile returns early on an open failure and
  // leaves that flag false, which would otherwise give kExitOk.
  if (report.openResult < 0) {
    err << "nsvmux: " << options.file << ": " << OpenFailure(report.openResult) << "\n";
    return kExitFailed;
  }
  return report.stoppedEarly ? kExitStoppedEarly : kExitOk;
}

}  // namespace tilpaxo::nsvmux
