/*
 * Checks the sentence that tells how a found stream format departs from the expected one. Each
 * case is the base format or a changed copy of it and is compared with the unchanged base; equal
 * formats give an empty text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "nsv/nsv_reader.h"

namespace tilpaxo {
namespace {

StreamFormat Base() {
  return {{'X', 'V', 'I', 'D'}, {'M', 'P', '3', ' '}, 320, 240, 30};
}

struct DifferenceCase {
  const char* name;
  StreamFormat found;
  std::string text;
};
void PrintTo(const DifferenceCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
StreamFormat With(void (*change)(StreamFormat&)) {
  StreamFormat format = Base();
  change(format);
  return format;
}

class FormatDifferenceTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(FormatDifferenceTest, NamesTheFirstFieldThatDiffers) {
  // The order of the arguments matters: the first is "its" in the text, the second "the stream's".
  EXPECT_EQ(FormatDifference(GetParam().found, Base()), GetParam().text);
}

// Rate code 129 has the top bit set and 1 in the low two bits, which stands for 29.97. In the
// fourcc the bytes 0 and 0xE9 are shown as ?, so the text stays printable.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatDifferenceTest,
    ::testing::Values(
        DifferenceCase{"Same", Base(), ""},
        DifferenceCase{"PictureSize", With([](StreamFormat& f) {
                         f.Width = 352;
                         f.Height = 288;
                       }),
                       "its picture size 352x288 differs from the stream's 320x240"},
        DifferenceCase{"FractionalRate", With([](StreamFormat& f) { f.FrameRate = 129; }),
                       "its frame rate 29.97 fps differs from the stream's 30 fps"},
        DifferenceCase{"NoRate", With([](StreamFormat& f) { f.FrameRate = 0; }),
                       "its frame rate none (code 0) differs from the stream's 30 fps"},
        DifferenceCase{"UnprintableFourcc", With([](StreamFormat& f) {
                         f.VideoFormat = {'H', 0, '6', 0xE9};
                       }),
                       "its video format \"H?6?\" differs from the stream's \"XVID\""},
        // Only the first difference is named.
        DifferenceCase{"AudioBeforeSize", With([](StreamFormat& f) {
                         // Audio and width both change here, and the audio format is the one
                         // reported.
                         f.AudioFormat = {'A', 'A', 'C', ' '};
                         f.Width = 1;
                       }),
                       "its audio format \"AAC \" differs from the stream's \"MP3 \""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo
