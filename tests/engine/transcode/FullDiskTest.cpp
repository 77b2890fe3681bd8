// A disk that fills during a conversion: the write limit of the process stands in for the full
// disk, so the failure lands exactly where the test puts it (among the media or in the index).
#include "TranscodeTestUtil.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

// Files of this process cannot grow past `bytes` while it lives; a write beyond fails with
// EFBIG ("File too large") instead of raising the signal that would end the process.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class FullDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
    TempDir dir_;
};

TEST_F(FullDisk, AFileThatCannotBeFinishedFailsWithTheReasonAndNoUnplayableFileStays) {
    struct Case {
        FixtureKind source;
        const char* name;
        const char* extension;
        double share;      // of the whole file's size that fits on the "disk"
        int64_t lessBytes; // taken off that
        const char* message;
        bool kept; // what was written still plays (a container without a closing index)
    };
    const Case cases[] = {
        {FixtureKind::MovH264Aac, "index cut short", "mp4", 1.0, 16, "Could not finish ", false},
        // A minute of media: the disk fills while the packets are written, long before the end.
        {FixtureKind::Minute, "media cut short", "mp4", 0.1, 0, "Could not write ", false},
        {FixtureKind::Minute, "stream without index", "mkv", 0.1, 0, "Could not write ", true},
        // Full before the first buffer reached the disk: an empty file no reader opens.
        {FixtureKind::MovH264Aac, "nothing fits", "mkv", 0.0, 0, "Could not finish ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = fixtures::MakeFixture(c.source, dir_.Root());
        const std::string whole = dir_.Path(fixtures::KindName(c.source) + "." + c.extension);
        if (!std::filesystem::exists(whole)) {
            TFFmpegEngine engine;
            const RunResult r = RunOne(engine, input, whole, Mp4Options());
            ASSERT_TRUE(r.added) << r.addError;
            ASSERT_FALSE(r.terminations.at(0).Failed) << r.terminations.at(0).ErrorMessage;
        }
        const auto size = static_cast<int64_t>(std::filesystem::file_size(whole));
        SCOPED_TRACE(size);
        const std::string out = dir_.Path(std::string(c.name) + "." + c.extension);
        RunResult r;
        {
            WriteLimit limit(static_cast<rlim_t>(size * c.share) - c.lessBytes);
            TFFmpegEngine engine;
            r = RunOne(engine, input, out, Mp4Options());
        }
        ASSERT_TRUE(r.added) << r.addError;
        ASSERT_EQ(r.terminations.size(), 2u);
        const TTerminateInfo& t = r.terminations[0];
        EXPECT_TRUE(t.Failed);
        EXPECT_FALSE(t.Finished);
        EXPECT_EQ(t.ErrorMessage, c.message + out + ": File too large");
        EXPECT_EQ(std::filesystem::exists(out), c.kept);
        if (c.kept) {
            const MediaFacts facts = Inspect(out);
            EXPECT_TRUE(facts.ok) << facts.error;
        }
    }
}

} // namespace
} // namespace kavlo::test
