// Broken settings are named, never silently obeyed: each unusable stored value gives way to the
// profile's own value with one message naming the key, the value and what is used instead.
#include "profiles/SettingChecks.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "profiles/ProfileNames.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kavlo {
namespace {

// Yields the value of the last entry with the key, or "<missing>" when none has it, so an absent
// key stays distinguishable from an empty one.
std::string ValueIn(const TProfileValues& values, const std::string& key) {
    std::string found = "<missing>";
    for (const auto& [k, v] : values)
        if (k == key)
            found = v;
    return found;
}

TEST(SettingChecks, UnusableValuesGiveWayToTheProfilesOwnWithOneMessageEach) {
    // The profile's own values: the fallback for each unusable stored value.
    const TProfileValues own = {{"paraVideoSize", "320x240"}, {"paraVolume", "256"},  {"paraFrameRate", "25"},
                                {"paraSampleRate", "48000"},  {"paraChannel", "2"},   {"paraAudioEncoder", "aac"},
                                {"paraVideoBitRate", "768"},  {"paraAudioBitRate", "128"}};
    const struct {
        const char* key;
        const char* stored;
        const char* used;
        const char* message; // empty: the stored value is used, silently
    } cases[] = {
        {"paraVideoSize", "0x0", "320x240",
         "VideoSize (paraVideoSize): '0x0' is not a picture size (16x16 to 8192x8192); the profile's '320x240' is "
         "used instead"},
        {"paraVideoSize", "640xtall", "320x240", "VideoSize (paraVideoSize): '640xtall' is not a picture size"},
        {"paraVideoSize", "big", "big", ""}, // no size at all: the builder asks its question
        {"paraVideoSize", "as source", "as source", ""},
        {"paraVideoSize", "1280x720", "1280x720", ""},
        {"paraVolume", "2147483647", "256",
         "Volume (paraVolume): '2147483647' is out of range (0 to 1024); the profile's '256' is used instead"},
        {"paraVolume", "abc", "256", "Volume (paraVolume): 'abc' is not a whole number"},
        {"paraVolume", "512", "512", ""},
        {"paraFrameRate", "0", "25", "FrameRate (paraFrameRate): '0' is out of range (1 to 240)"},
        {"paraFrameRate", "nan", "25", "FrameRate (paraFrameRate): 'nan' is not a number"},
        {"paraFrameRate", "29.97", "29.97", ""},
        {"paraSampleRate", "4", "48000", "SampleRate (paraSampleRate): '4' is out of range"},
        {"paraChannel", "-2", "2", "Channel (paraChannel): '-2' is out of range (1 to 8)"},
        {"paraVideoBitRate", "", "768", "VideoBitRate (paraVideoBitRate): '' is not a whole number"},
        {"paraAudioBitRate", "1e9", "128", "AudioBitRate (paraAudioBitRate): '1e9' is out of range"},
        {"paraAudioEncoder", "anything", "anything", ""}, // no range: the builder judges names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        std::vector<std::string> messages;
        // Only the key under test is stored. Every other key must be filled in from own.
        const TProfileValues checked = CheckedChoices({{c.key, c.stored}}, own, messages);
        EXPECT_EQ(ValueIn(checked, c.key), c.used);
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            ASSERT_EQ(messages.size(), 1u);
            // rfind at position 0 is a prefix test. Several expected messages are only the opening
            // of the full text, such as the size message without its range and fallback.
            EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
        }
        // A section cut short still has every key the profile has.
        for (const auto& [key, value] : own)
            if (key != c.key)
                EXPECT_EQ(ValueIn(checked, key), value) << key;
    }

    // Unusable on both sides: the key is left to the builder's default, and that is said.
    std::vector<std::string> messages;
    // When both the stored and the profile's value fail, the key is dropped from the result, and
    // the one message names the converter's default.
    const TProfileValues checked = CheckedChoices({{"paraVolume", "x"}}, {{"paraVolume", "y"}}, messages);
    EXPECT_EQ(ValueIn(checked, "paraVolume"), "<missing>");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Volume (paraVolume): 'x' is not a whole number; the converter's default is used instead");
}

// Both checks append to the same vector, so each case counts the messages of the two together.
TEST(SettingChecks, ProfileCodeAndOutputFolderFallBackWithAMessage) {
    test::TempDir dir;
    const std::string file = dir.Path("settings.ini");
    const struct {
        const char* text;
        int code;
        std::string folder;
        size_t messages;
    } cases[] = {
        {"", settings::kFormatCodeDefault, DefaultOutputDir(), 0},
        {"[settings]\nFormatCode=400\nOutPutDir=/videos/out\n", 400, "/videos/out", 0},
        {"[settings]\nFormatCode=99999\nOutPutDir=\n", settings::kFormatCodeDefault, DefaultOutputDir(), 2},
        {"[settings]\nFormatCode=mp4\n", settings::kFormatCodeDefault, DefaultOutputDir(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Truncating the file first leaves no text from the previous case. The temporary stream is
        // closed before IniFile reads the file.
        std::ofstream(file, std::ios::trunc) << c.text;
        const IniFile settings(file);
        std::vector<std::string> messages;
        EXPECT_EQ(CheckedFormatCode(settings, messages), c.code);
        EXPECT_EQ(CheckedOutputDir(settings, messages), c.folder);
        EXPECT_EQ(messages.size(), c.messages) << ::testing::PrintToString(messages);
    }
    // Repeats the two-message case to check the exact wording, in call order: the profile message,
    // then the folder message.
    std::ofstream(file, std::ios::trunc) << "[settings]\nFormatCode=99999\nOutPutDir=\n";
    std::vector<std::string> messages;
    CheckedFormatCode(IniFile(file), messages);
    CheckedOutputDir(IniFile(file), messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Profile (FormatCode): '99999' names no profile; 1 (" +
                               CatalogueProfileName(settings::kFormatCodeDefault) + ") is used instead");
    EXPECT_EQ(messages[1], "Output folder (OutPutDir): '' names no folder; " + DefaultOutputDir() + " is used instead");
}

} // namespace
} // namespace kavlo
