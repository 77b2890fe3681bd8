/*
 * Checks, row by row, the helpers that turn media values into text for users: timestamps, file
 * sizes, error texts, stream types, codec names and metadata lookups. It also checks the helpers
 * that turn Unix times, file sizes and file names into what the program and libavformat use. Each
 * row pairs one input with its exact expected output, and each failure message includes the row's
 * input so a broken row names itself. The file-name tests also open real files through avio_open,
 * so FileNameToURL is checked against the library's own protocol parsing, not only as text.
 */
#include "media/FFUtils.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace kavlo {
namespace {

// Timestamps are in microseconds and are cut, not rounded: 3723004999 us is 3723.004999 s, which
// is 1 h 2 min 3 s and prints .004. Hours take as many digits as needed (360000000000 us is 100
// h). A negative value prints a minus sign before the formatted magnitude, and INT64_MIN + 1 has
// the magnitude of INT64_MAX, so the last two rows differ only by that sign.
TEST(FormatTimestamp, Table) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {AV_NOPTS_VALUE, "N/A"},
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {3723004000LL, "01:02:03.004"},
        {3723004999LL, "01:02:03.004"},
        {359999999000LL, "99:59:59.999"},
        {360000000000LL, "100:00:00.000"},
        {-1500000, "-00:00:01.500"},
        {-3723004000LL, "-01:02:03.004"},
        {INT64_MAX, "2562047788:00:54.775"},
        {INT64_MIN + 1, "-2562047788:00:54.775"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimestamp(c.us), c.text) << c.us;
}

// A value moves to the next unit only when it is strictly above 1024 of the current one. So 1024
// stays "1024 Byte", while 1025 is 1025/1024 = 1.0009, shown with two decimals as "1.00 KB".
// Likewise 1048576 is still "1024.00 KB" until one more byte makes it MB, and 5368709120 is 5 x
// 1073741824, so "5.00 GB".
TEST(FormatFileSize, Table) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5368709120LL, "5.00 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
}

// ErrorText always puts the file name and a colon first. Several codes share one fixed text:
// EINVAL and AVERROR_INVALIDDATA both read as invalid data, and EILSEQ and the demuxer and muxer
// lookups all read as an unknown format. A code with no text of its own, such as 5 or -987654,
// gets the generic "Error number N occurred" form.
TEST(ErrorText, ClassicCodesKeepTheirTextsOthersGetTheLibrarys) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR(EINVAL), "Invalid data found when processing input"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR_EOF, "End of file"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR(EILSEQ), "Unknown format"},
        {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
        {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
        {-1163346256, "Not yet implemented in FFmpeg"},
        {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
        {AVERROR(EACCES), "Permission denied"},
        {5, "Error number 5 occurred"},
        {-987654, "Error number -987654 occurred"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText("in.mov", c.code), std::string("in.mov: ") + c.text) << c.code;
}

TEST(MediaTypeName, Table) {
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_VIDEO), "Video");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_AUDIO), "Audio");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_DATA), "Data");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_SUBTITLE), "Subtitle");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_ATTACHMENT), "Attachment");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_UNKNOWN), "Unknown");
    // Any value outside the listed media types, such as 17, falls back to "Unknown".
    EXPECT_EQ(MediaTypeName(17), "Unknown");
}

// Rows cover the "name(long name)" form, a bare name where the row expects nothing more, and
// AV_CODEC_ID_NONE, where only the stream's tag is known.
TEST(CodecDisplayName, Rules) {
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_PCM_S16LE, 0, false),
              "pcm_s16le(PCM signed 16-bit little-endian)");
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_MPEG2TS, 0, false), "mpeg2ts");
    // Known codec without an encoder in any build: its registered name.
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_VP6, 0, true), "vp6");
    // MKTAG puts its first argument in the lowest byte, so 'a','b','c','d' gives 0x64636261; with
    // all four bytes printable, the tag is shown both as text and in hex.
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), false), "abcd / 0x64636261");
    // A tag that is not all printable is shown in hex only, padded to at least four digits, so 0x1
    // becomes 0x0001.
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_NONE, 0x1, false), "0x0001");
    // One unprintable byte (0x7F) among printable ones is enough to drop the text form.
    EXPECT_EQ(CodecDisplayName(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 0x7F), false), "0x7f636261");

    // This overload reads the codec from codec_id; the test allocates the parameters and frees
    // them itself.
    AVCodecParameters* par = avcodec_parameters_alloc();
    ASSERT_NE(par, nullptr);
    par->codec_id = AV_CODEC_ID_MJPEG;
    EXPECT_EQ(CodecDisplayName(par, true), "mjpeg(MJPEG (Motion JPEG))");
    avcodec_parameters_free(&par);
}

// Keys match regardless of case, and a missing key yields the given default. The two-argument call
// on a null dictionary returns an empty string.
TEST(MetadataValue, LooksUpWithoutRegardToCase) {
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "title", "Holiday", 0);
    EXPECT_EQ(MetadataValue(dict, "TITLE", "none"), "Holiday");
    EXPECT_EQ(MetadataValue(dict, "artist", "none"), "none");
    EXPECT_EQ(MetadataValue(nullptr, "title"), "");
    av_dict_free(&dict);
}

TEST(UnixTimeToDateTime, IsTheSameInstant) {
    EXPECT_EQ(std::chrono::system_clock::to_time_t(UnixTimeToDateTime(1262304000)), 1262304000);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(UnixTimeToDateTime(-86400)), -86400);
    // Beyond the nanosecond clock's range (a file's creation time can say anything) the clock's
    // own ends come back instead of an overflowed instant.
    using Clock = std::chrono::system_clock;
    EXPECT_EQ(UnixTimeToDateTime(10413792000), Clock::time_point::max()); // 2300-01-01
    EXPECT_EQ(UnixTimeToDateTime(INT64_MAX), Clock::time_point::max());
    EXPECT_EQ(UnixTimeToDateTime(-10413792000), Clock::time_point::min());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(UnixTimeToDateTime(9000000000)), 9000000000); // 2255
}

// Only a regular file reports a size; a directory, a missing path and an empty name each give -1.
// The file name contains a non-ASCII letter, so a name that is not plain ASCII is covered too.
TEST(FileSizeOf, RegularFilesOnly) {
    test::TempDir dir;
    const std::string file = dir.Path("five bytes ü.bin");
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_EQ(FileSizeOf(file), 5);
    EXPECT_EQ(FileSizeOf(dir.Root()), -1);
    EXPECT_EQ(FileSizeOf(dir.Path("missing")), -1);
    EXPECT_EQ(FileSizeOf(""), -1);
}

// Every name that is not empty gets the file: prefix, even one that already starts with file: or
// looks like an http, udp, tcp or pipe URL. That way the library never reads the part before the
// first colon as a protocol. The empty name stays empty.
TEST(FileNameToURL, EveryNameIsALocalFile) {
    const struct {
        const char* name;
        const char* url;
    } cases[] = {
        {"/home/u/a b.mov", "file:/home/u/a b.mov"},
        {"clip:1.mov", "file:clip:1.mov"},
        {"rtmp:clip.mov", "file:rtmp:clip.mov"},
        {"file:x.mov", "file:file:x.mov"},
        {"http://localhost/x.mov", "file:http://localhost/x.mov"},
        {"http:localhost:80.mov", "file:http:localhost:80.mov"},
        {"udp://127.0.0.1:1234", "file:udp://127.0.0.1:1234"},
        {"pipe:0", "file:pipe:0"},
        {"pipe:0.mov", "file:pipe:0.mov"},
        {"tcp://127.0.0.1:80", "file:tcp://127.0.0.1:80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameToURL(c.name), c.url) << c.name;
        // NeedUnicodeURL is true exactly when wrapping changes the name, which in these rows is
        // every name except the empty one.
        EXPECT_EQ(NeedUnicodeURL(c.name), std::string(c.url) != c.name) << c.name;
        // URLToFileName removes exactly one prefix, so "file:file:x.mov" comes back as
        // "file:x.mov" and every row round-trips.
        EXPECT_EQ(URLToFileName(FileNameToURL(c.name)), c.name) << c.name;
    }
    // A URL counts as wrapped only if something follows the prefix; a bare "file:" and other
    // schemes do not, and URLToFileName returns such URLs untouched.
    EXPECT_TRUE(IsUnicodeURL("file:a"));
    EXPECT_FALSE(IsUnicodeURL("file:"));
    EXPECT_FALSE(IsUnicodeURL("http://localhost/a"));
    EXPECT_EQ(URLToFileName("http://localhost/a"), "http://localhost/a");
}

TEST(FileNameToURL, OpensFilesWithSpacesColonsAndNonAsciiNames) {
    test::TempDir dir;
    // Each leaf mixes spaces, colons or multibyte UTF-8. Each file holds a marker followed by its
    // own leaf name, so opening the wrong file would read differently.
    for (const char* leaf : {"a b.bin", "udp:1 clip.bin", "Ünïcødé 映画.bin", "x:y:z.bin"}) {
        const std::string name = dir.Path(leaf);
        std::ofstream(name, std::ios::binary) << "kavlo:" << leaf;
        AVIOContext* io = nullptr;
        ASSERT_GE(avio_open(&io, FileNameToURL(name).c_str(), AVIO_FLAG_READ), 0) << name;
        // One byte is kept back from the read, and a negative avio_read result is an error code,
        // which the check below counts as zero bytes.
        char buf[128] = {};
        const int n = avio_read(io, reinterpret_cast<unsigned char*>(buf), sizeof(buf) - 1);
        avio_closep(&io);
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), std::string("kavlo:") + leaf);
    }

    // A relative name whose first part looks like a protocol is still the local file.
    struct CurrentDir {
        // The destructor puts the working directory back, so an ASSERT that ends the test early
        // cannot leave later tests in the temporary folder.
        std::filesystem::path saved = std::filesystem::current_path();
        ~CurrentDir() { std::filesystem::current_path(saved); }
    } restore;
    std::filesystem::current_path(dir.Root());
    AVIOContext* io = nullptr;
    EXPECT_LT(avio_open(&io, "x:y:z.bin", AVIO_FLAG_READ), 0) << "unwrapped, the name is read as a protocol";
    ASSERT_GE(avio_open(&io, FileNameToURL("x:y:z.bin").c_str(), AVIO_FLAG_READ), 0);
    // The size matches what the loop above wrote for this leaf, which shows the relative wrapped
    // name reached that very file.
    EXPECT_EQ(avio_size(io), static_cast<int64_t>(std::string("kavlo:x:y:z.bin").size()));
    avio_closep(&io);
}

} // namespace
} // namespace kavlo
