/*
 * Checks the way of a subtitle from three edit fields into a reader's single subtitle slot and
 * from there into a frame. A submission fills the slot and marks it pending; ReadFrame splices it
 * into the frame it reads and clears the mark. While the mark is set, further submissions are
 * turned away. The text field is emptied only when a submission is accepted, so refused text stays
 * there to be sent again.
 */
#include "engine/subtitle_submission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_window.h"
#include "nsv_fixture.h"
#include "temp_dir.h"

namespace tilpaxo::testing {
namespace {

// The trailer before a duration is set. Bytes 2 and 3 take the duration, low byte first; the click
// test below finds the other ten unchanged.
const std::array<uint8_t, 12> kStartTrailer = {0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// The reader is handed over with each call and not kept by the submission, so a test can pass a
// fresh one whenever it needs an empty slot.
class SubtitleSubmissionTest : public ::testing::Test {
 protected:
  void SetFields(const std::string& language, const std::string& text, const std::string& dur) {
    window.SetEditText(EditField::Kalba, language);
    window.SetEditText(EditField::Tekstas, text);
    window.SetEditText(EditField::Trukme, dur);
  }

  FakeWindow window;
  TNSVReader reader;
  SubtitleSubmission submission{window};
};

TEST_F(SubtitleSubmissionTest, StartsWithTheFixedTrailerAndNothingElse) {
  const TSUBT& start = submission.SubtitleTemplate;
  EXPECT_EQ(start.Trailer, kStartTrailer);
  EXPECT_EQ(start.Duration(), 0);
  EXPECT_TRUE(start.Language.empty());
  EXPECT_TRUE(start.Text.empty());
  EXPECT_FALSE(start.Pending);
  EXPECT_EQ(DefaultSubtitleTrailer(), kStartTrailer);
  EXPECT_FALSE(reader.Subtitle.Pending);
}

TEST_F(SubtitleSubmissionTest, ClickHandsTheSubtitleToTheReaderAndEmptiesTekstas) {
  SetFields("lt", "hi", "100");
  submission.SendSubtitleClick(reader);

  const TSUBT& sent = reader.Subtitle;
  EXPECT_TRUE(sent.Pending);
  EXPECT_EQ(sent.Language, "lt");
  EXPECT_EQ(sent.Text, "hi");
  // 2 bytes of language, 2 of text and 14 that are there whatever the texts are.
  EXPECT_EQ(sent.PayloadLength, 18);
  const std::array<uint8_t, 12> trailer = {0, 0, 0x64, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(sent.Trailer, trailer);
  EXPECT_EQ(submission.SubtitleTemplate.Text, "hi");

  EXPECT_EQ(window.EditText(EditField::Tekstas), "");
  EXPECT_EQ(window.EditText(EditField::Kalba), "lt");
  EXPECT_EQ(window.EditText(EditField::Trukme), "100");
}

// The text is read as a signed 32-bit number and cut to 16 bits: 70000 - 65536 = 4464, and -1
// becomes 65535. Text that is no such number, like "5 " with its trailing blank or 2147483648,
// gives 100.
TEST_F(SubtitleSubmissionTest, DurationIsTheLow16BitsWithDefault100) {
  const struct {
    const char* text;
    uint16_t expected;
  } cases[] = {
      {"abc", 100}, {"", 100},     {"5 ", 100},     {" 5", 5},    {"$10", 16},
      {"0", 0},     {"-1", 65535}, {"70000", 4464}, {"65536", 0}, {"2147483648", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A reader whose subtitle is still pending would refuse the next case.
    TNSVReader fresh;
    SetFields("lt", "x", c.text);
    submission.SendSubtitleClick(fresh);
    ASSERT_TRUE(fresh.Subtitle.Pending);
    EXPECT_EQ(fresh.Subtitle.Duration(), c.expected);
    // For 4464, which is 0x1170, byte 2 holds 0x70 and byte 3 holds 0x11.
    EXPECT_EQ(fresh.Subtitle.Trailer[2], c.expected & 0xFF);
    EXPECT_EQ(fresh.Subtitle.Trailer[3], c.expected >> 8);
  }
}

TEST_F(SubtitleSubmissionTest, SecondSubmissionWhilePendingIsIgnored) {
  SetFields("lt", "first", "100");
  submission.SendSubtitleClick(reader);
  SetFields("en", "second", "7");
  EXPECT_EQ(submission.SendSubtitleClick(reader), SubtitleOutcome::StillPending);

  EXPECT_EQ(reader.Subtitle.Text, "first");
  EXPECT_EQ(reader.Subtitle.Language, "lt");
  EXPECT_EQ(reader.Subtitle.Duration(), 100);
  // The refused text is still in the field, unlike after an accepted click.
  EXPECT_EQ(window.EditText(EditField::Tekstas), "second");
}

TEST_F(SubtitleSubmissionTest, OnlyEnterSubmits) {
  const struct {
    int key;
    bool submits;
  } cases[] = {{13, true}, {10, false}, {65, false}, {0, false}, {27, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TNSVReader fresh;
    SetFields("lt", "typed", "100");
    const std::optional<SubtitleOutcome> outcome = submission.TekstasKeyDown(c.key, fresh);
    // An empty optional means that the key was no submission at all, which is different from a
    // submission that was refused.
    EXPECT_EQ(outcome, c.submits ? std::optional(SubtitleOutcome::Submitted) : std::nullopt);
    EXPECT_EQ(fresh.Subtitle.Pending, c.submits);
    EXPECT_EQ(window.EditText(EditField::Tekstas), c.submits ? "" : "typed");
  }
}

TEST_F(SubtitleSubmissionTest, TextsLongerThanAChunkHoldsAreRefused) {
  const struct {
    size_t language;
    size_t text;
    bool accepted;
  } cases[] = {{19, 65500, true}, {20, 65500, false}, {0, 65519, true}, {0, 70000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + c.text);
    TNSVReader fresh;
    const std::string text(c.text, 't');
    SetFields(std::string(c.language, 'l'), text, "100");
    EXPECT_EQ(submission.SendSubtitleClick(fresh),
              c.accepted ? SubtitleOutcome::Submitted : SubtitleOutcome::TooLong);
    EXPECT_EQ(fresh.Subtitle.Pending, c.accepted);
    EXPECT_EQ(window.EditText(EditField::Tekstas), c.accepted ? "" : text);
    if (c.accepted) {
      EXPECT_EQ(fresh.Subtitle.PayloadLength, c.language + c.text + 14);
    }
  }
}

TEST_F(SubtitleSubmissionTest, EmptyTextsMakeA22ByteChunk) {
  TempDir dir;
  NsvSyncFields sync;
  const Bytes frame = SyncFrame(sync, 2100, 0);
  ASSERT_EQ(reader.Open(dir.Write("a.nsv", frame), true), 0);
  SetFields("", "", "100");
  submission.SendSubtitleClick(reader);
  ASSERT_EQ(reader.Subtitle.PayloadLength, 14);

  // The 22 bytes are the payload of 14 and 8 more that the chunk puts around it; the returned size
  // includes them.
  ASSERT_EQ(reader.ReadFrame(), static_cast<int32_t>(frame.size() + 22));
  EXPECT_EQ(reader.FrameBuffer(), SyncFrame(sync, 2100, 0, {SubtitleChunk("", "", 100)}));
  EXPECT_FALSE(reader.Subtitle.Pending);

  // Spliced: a new subtitle may be submitted.
  SetFields("", "again", "1");
  // The reader accepts this only because ReadFrame cleared the pending mark; before that call the
  // click would have been ignored.
  submission.SendSubtitleClick(reader);
  EXPECT_EQ(reader.Subtitle.Text, "again");
}

}  // namespace
}  // namespace tilpaxo::testing
