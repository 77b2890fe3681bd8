// A conversion keeps the source's descriptive tags wherever the output's container has a place
// for them, as the profiles ask it to (one metadata map from the source).
#include "TranscodeTestUtil.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo::test {
namespace {

// Each test in the suite relies on LoadLibraries having run once before it, and that function
// asserts that the engine could load its libraries.
class TagsKept : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
};

// Reads a container-level tag, not a stream-level one. It returns "(unreadable)" when the file
// will not open, so a broken output cannot pass as a missing tag. It returns an empty string when
// the key is absent. With flags 0, av_dict_get matches the key exactly but without regard to case.
std::string TagOf(const std::string& path, const char* key) {
    // The "file:" prefix makes the protocol explicit, so a path containing a colon is not taken
    // for another protocol's URL.
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return "(unreadable)";
    const AVDictionaryEntry* e = av_dict_get(ic->metadata, key, nullptr, 0);
    // The value is copied before the context is closed, because the dictionary entry is freed
    // along with it.
    std::string value = e ? e->value : "";
    avformat_close_input(&ic);
    return value;
}

TEST_F(TagsKept, SourceTagsReachEveryContainerThatHasAPlace) {
    // These values are written into every source, and each kept key is read back and compared
    // against this list.
    const fixtures::Options tags = {{"title", "Harbour at dawn"}, {"artist", "Ana Ruiz"},
                                    {"album", "Coast"},           {"date", "2021"},
                                    {"genre", "Field recording"}, {"comment", "tripod"},
                                    {"track", "7"},               {"creation_time", "2021-06-01T05:12:00.000000Z"},
                                    {"location", "+43.2965+005.3698/"}};
    const struct {
        const char* what;
        fixtures::FixtureKind source;
        const char* output;
        const char* vcodec;
        const char* acodec;
        // A key is listed only where the output's container stores it and it reads back unchanged;
        // keys left out of a case are not checked at all for that case.
        std::vector<const char*> kept; // keys read back from the output (MOV itself keeps no track number)
    } cases[] = {
        {"MOV to MP4", fixtures::FixtureKind::MovH264Aac, "mp4", "libx264", "aac",
         {"title", "artist", "album", "date", "genre", "comment", "creation_time", "location"}},
        {"MOV to MOV", fixtures::FixtureKind::MovH264Aac, "mov", "libx264", "aac",
         {"title", "artist", "album", "date", "comment", "creation_time", "location"}},
        {"MOV to Matroska", fixtures::FixtureKind::MovH264Aac, "mkv", "libx264", "aac",
         {"title", "artist", "album", "date", "genre", "comment", "creation_time", "location"}},
        {"MP3 to M4A", fixtures::FixtureKind::Mp3AudioOnly, "m4a", "", "aac",
         {"title", "artist", "album", "date", "genre", "comment", "track"}},
        {"MOV to MP3", fixtures::FixtureKind::MovH264Aac, "mp3", "", "libmp3lame",
         {"title", "artist", "album", "date", "genre", "comment"}},
        {"MP3 to WMA", fixtures::FixtureKind::Mp3AudioOnly, "wma", "", "wmav2",
         {"title", "artist", "album", "genre", "comment", "track"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fixtures::FixtureRecipe r = fixtures::RecipeFor(c.source);
        r.metadata = tags;
        const std::string input = dir.Path(std::string("in.") + r.extension);
        std::string error;
        ASSERT_TRUE(fixtures::Generate(r, input, &error)) << error;
        TOutputOptions o;
        o.VideoCodec = c.vcodec;
        // An empty video codec marks an audio-only output: video is disabled and no preset is set.
        o.VideoPreset = *c.vcodec ? "libx264-ultrafast" : "";
        o.DisableVideo = !*c.vcodec;
        o.AudioCodec = c.acodec;
        o.ExtOptions = "map_meta_data=0:0";
        const std::string output = dir.Path(std::string("out.") + c.output);
        // The returned facts are not used here; ConvertAndInspect's own expectations report a
        // failed or unfinished run for this case.
        ConvertAndInspect(input, output, o);
        for (const char* key : c.kept) {
            std::string expected;
            // If the key were not in the tag list, the expected value would stay empty and the
            // output would have to lack the tag.
            for (const auto& [k, v] : tags)
                if (k == key)
                    expected = v;
            const std::string got = TagOf(output, key);
            // Only the first 19 characters are compared, that is the date and the whole seconds,
            // because the fractional part may not survive every container.
            if (std::string(key) == "creation_time")
                EXPECT_EQ(got.substr(0, 19), expected.substr(0, 19)) << key;
            else
                EXPECT_EQ(got, expected) << key;
        }
        // The MOV source lists compatible_brands among its metadata, so copying the whole map
        // could carry it into the MP3; here it must read back empty.
        if (std::string(c.output) == "mp3")
            EXPECT_EQ(TagOf(output, "compatible_brands"), "") << "the source's own brand stays behind";
    }
}

} // namespace
} // namespace kavlo::test
