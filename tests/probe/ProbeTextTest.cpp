/*
 * Checks the text helpers behind the probe output: rate and start-time formatting, display names
 * for metadata keys, indented metadata blocks, and the upright frame size of rotated video. Each
 * test runs a table of inputs against the exact text expected. Most pure helpers need no libraries
 * or files; the metadata test builds its dictionary with libavutil.
 */
#include "probe/ProbeText.h"
#include "probe/TVideoStreamInfo.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

namespace kavlo {
namespace {

// Whole values print with no decimals and others with two. Values that are exact multiples of 1000
// print as thousands with "k": 90000 gives "90k", 1e9 gives "1000000k", and 12800 stays as it is.
TEST(ProbeText, RatesUseDecimalsOnlyWhenNeededAndThousandsAsK) {
    const struct {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        {25.0, "fps", ", 25 fps"},
        {30000.0 / 1001, "fps", ", 29.97 fps"},
        {24000.0 / 1001, "tbr", ", 23.98 tbr"},
        {90000.0, "tbn", ", 90k tbn"},
        {12800.0, "tbn", ", 12800 tbn"},
        {1000.0, "tbn", ", 1k tbn"},
        {600.0, "tbn", ", 600 tbn"},
        {59.94, "tbc", ", 59.94 tbc"},
        {1e9, "tbn", ", 1000000k tbn"},
        {0.5, "fps", ", 0.50 fps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRate(c.value, c.unit), c.text) << c.value;
}

// The sign is written once, even when the whole-second part is 0, as in -500000 µs giving
// "-0.500000". INT64_MIN + 1 is the largest magnitude that can be negated.
TEST(ProbeText, StartTimesCarryTheirSignOnce) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {0, "0.000000"},
        {1500000, "1.500000"},
        {-500000, "-0.500000"},
        {-2000001, "-2.000001"},
        {INT64_MIN + 1, "-9223372036854.775807"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSecondsMicro(c.us), c.text) << c.us;
}

// Four-letter and three-letter ID3 frame names map to the same word. The lookup is case-sensitive,
// so "tit2" passes through unchanged, as do keys with no mapping.
TEST(ProbeText, MetadataDisplayKeysNameId3Frames) {
    const struct {
        const char* key;
        const char* shown;
    } cases[] = {{"TIT2", "title"},     {"TT2", "title"},       {"TPE1", "artist"}, {"TP1", "artist"},
                 {"TALB", "album"},     {"TSOP", "authorsort"}, {"TYER", "year"},   {"TRK", "track"},
                 {"TCON", "genre"},     {"TLAN", "language"},   {"title", "title"}, {"tit2", "tit2"},
                 {"encoder", "encoder"}};
    for (const auto& c : cases)
        EXPECT_EQ(MetadataDisplayKey(c.key), c.shown) << c.key;
}

// A null dictionary and a dictionary holding only "language" both give no lines.
TEST(ProbeText, MetadataBlockSkipsLanguageAndEmptyDictionaries) {
    AVDictionary* dict = nullptr;
    EXPECT_TRUE(MetadataBlock(dict, "").empty());

    av_dict_set(&dict, "language", "eng", 0);
    EXPECT_TRUE(MetadataBlock(dict, "  ").empty()) << "a language alone makes no block";

    av_dict_set(&dict, "TIT2", "Song", 0);
    av_dict_set(&dict, "comment", "first\r\nsecond", 0);
    // Keys are indented two past the block indent and padded to 16 columns. A "\r\n" in a value
    // starts a continuation line with a blank key. Rows keep the dictionary's insertion order.
    std::vector<std::string> expected = {
        "  Metadata:",
        "    title           : Song",
        "    comment         : first",
        "                    : second",
    };
    EXPECT_EQ(MetadataBlock(dict, "  "), expected);
    av_dict_free(&dict);
}

TEST(ProbeText, UprightSizeSwapsForQuarterTurns) {
    TVideoStreamInfo info;
    info.Width = 640;
    info.Height = 480;
    info.DisplayAspectRatio = 4.0f / 3.0f;
    // Quarter turns swap width and height and invert the aspect ratio, so 4/3 becomes 0.75. Half
    // turns leave all three unchanged.
    for (int rotation : {0, 90, 180, 270}) {
        info.Rotation = rotation;
        TUprightSize size = UprightSize(info);
        bool quarter = rotation == 90 || rotation == 270;
        EXPECT_EQ(size.Width, quarter ? 480 : 640) << rotation;
        EXPECT_EQ(size.Height, quarter ? 640 : 480) << rotation;
        EXPECT_FLOAT_EQ(size.DisplayAspectRatio, quarter ? 0.75f : 4.0f / 3.0f) << rotation;
    }
    // With no size set, all three values come back as -1 even though the rotation is a quarter
    // turn.
    TVideoStreamInfo unknown;
    unknown.Rotation = 90;
    TUprightSize size = UprightSize(unknown);
    EXPECT_EQ(size.Width, -1);
    EXPECT_EQ(size.Height, -1);
    EXPECT_EQ(size.DisplayAspectRatio, -1.0f);
}

} // namespace
} // namespace kavlo
