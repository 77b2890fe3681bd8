/*
 * Unit tests for the core helpers: the padded row layout of 24-bit bitmaps, version text and the
 * global object's setter rules, string and number readers, a dispatcher that carries worker calls
 * to the main thread, and the success-or-failure result type. Each test builds its own objects,
 * except that constructing a TGlobalObject is what makes GlobalObject() return it. Expected values
 * are worked out by hand, so each table row documents one rule of the code under test.
 */
#include "core/Bitmap24.h"
#include "core/PlainDispatcher.h"
#include "core/TGlobalObject.h"
#include "core/TResult.h"
#include "core/TextUtils.h"

#include <atomic>
#include <climits>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace kavlo;

// The stride is the width in bytes (three per pixel) rounded up to a multiple of four: width 5
// gives 15 bytes, padded to 16, and width 318 gives 954, padded to 956.
TEST(Bitmap24, RowsArePaddedToFourBytes) {
    struct Case {
        int w, stride;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {318, 956}, {1920, 5760}};
    for (auto c : cases) {
        Bitmap24 b(c.w, 3);
        EXPECT_EQ(b.Stride(), c.stride) << c.w;
        EXPECT_EQ(b.ByteSize(), static_cast<size_t>(c.stride) * 3);
        // The pointer distance shows that rows are stored one after another, exactly one stride
        // apart.
        EXPECT_EQ(b.ScanLine(2) - b.ScanLine(0), 2 * c.stride);
    }
    Bitmap24 b(5, 2);
    b.Fill(1, 2, 3);
    // Pixel 4 of a row starts at byte 12 (4 * 3), so bytes 12 to 14 hold the filled values and
    // byte 15 is the row's padding.
    EXPECT_EQ(b.ScanLine(1)[12], 1);
    EXPECT_EQ(b.ScanLine(1)[14], 3);
    EXPECT_EQ(b.ScanLine(1)[15], 0) << "padding stays untouched";
    // Setting the size a bitmap already has must not clear it, while a negative width is refused
    // with invalid_argument.
    b.SetSize(5, 2);
    EXPECT_EQ(b.ScanLine(0)[0], 1) << "same size keeps the picture";
    EXPECT_THROW(b.SetSize(-1, 2), std::invalid_argument);
}

TEST(GlobalObject, VersionTextAndSetterLengthRules) {
    // The major number comes first, then a point, then the other three numbers joined with no
    // separator, with a space on each side: (1, 10, 2, 15) gives " 1.10215 ".
    EXPECT_EQ(FileVersionText(3, 3, 0, 0), " 3.300 ");
    EXPECT_EQ(FileVersionText(1, 10, 2, 15), " 1.10215 ");
    // The program reports the version the project declares ("3.3.0.0" reads " 3.300 ").
    const std::vector<std::string> declared = Split(KAVLO_PROJECT_VERSION, '.');
    // The assert stops the test before declared[3] is read when the version does not have four
    // parts.
    ASSERT_EQ(declared.size(), 4u) << KAVLO_PROJECT_VERSION;
    EXPECT_EQ(GetFileVersionText(), " " + declared[0] + "." + declared[1] + declared[2] + declared[3] + " ");

    // Constructing the object is what registers it as the one GlobalObject() returns.
    TGlobalObject g;
    EXPECT_EQ(GlobalObject(), &g);
    g.InitDefaults();
    EXPECT_EQ(g.AppTitle(), "Kavlo MOV to MP4 Converter");
    EXPECT_EQ(g.VersionText(), " ver 1.10 ");
    std::string settings = g.SettingsFile();
    // A relative settings path is ignored and the previous value kept; the absolute one below is
    // taken.
    g.SetSettingsFile("a.i");
    EXPECT_EQ(g.SettingsFile(), settings);
    g.SetSettingsFile("/a.i");
    EXPECT_EQ(g.SettingsFile(), "/a.i");
    // A bare name is not stored as given for the format file.
    g.SetFormatFile("abc");
    EXPECT_NE(g.FormatFile(), "abc");
    // An empty title is ignored, so the default stays, while any help link text is taken as given.
    g.SetAppTitle("");
    EXPECT_EQ(g.AppTitle(), "Kavlo MOV to MP4 Converter");
    g.SetHelpUrl("x");
    EXPECT_EQ(g.HelpUrl(), "x");
}

TEST(TextUtils, RightStrAndNumberTests) {
    // RightStr returns the last n characters, the whole string when n is larger, and an empty
    // string for zero.
    EXPECT_EQ(RightStr("c:\\dir\\", 1), "\\");
    EXPECT_EQ(RightStr("ab", 5), "ab");
    EXPECT_EQ(RightStr("ab", 0), "");
    // IsInteger allows a sign and a leading space but stays within 32 bits: 2147483647 passes and
    // 2147483648 fails.
    for (const char* s : {"0", "-12", "+7", "2147483647", " 5"})
        EXPECT_TRUE(IsInteger(s)) << s;
    for (const char* s : {"", "-", "1.5", "2147483648", "12a", "as source"})
        EXPECT_FALSE(IsInteger(s)) << s;
    // IsNumber accepts at most one point, and a comma is never taken as a decimal mark.
    for (const char* s : {"29.97", "12.2", "-1", "5"})
        EXPECT_TRUE(IsNumber(s)) << s;
    for (const char* s : {"", "1.2.3", "x", "1,5"})
        EXPECT_FALSE(IsNumber(s)) << s;
    EXPECT_EQ(Format("%s-%d", "a", 3), "a-3");
    // The formatted result is not cut at a fixed buffer size: all 5000 characters come back.
    EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

// The one number reader of the program: the syntaxes of whole numbers, their 64-bit limits, and
// decimal numbers with a point whatever the locale.
TEST(TextUtils, NumberReader) {
    struct IntCase {
        const char* text;
        TIntSyntax syntax;
        bool ok;
        int64_t value;
    } ints[] = {
        {" -42 ", TIntSyntax::Decimal, true, -42},
        {"0x1F", TIntSyntax::Decimal, false, 0},
        {"0x1F", TIntSyntax::DecimalOrHex, true, 31},
        {"-0x10", TIntSyntax::DecimalOrHex, true, -16},
        {"010", TIntSyntax::DecimalOrHex, true, 10}, // no octal
        {"0x", TIntSyntax::DecimalOrHex, false, 0},
        {"ff8000", TIntSyntax::Hex, true, 0xff8000},
        {"-ff", TIntSyntax::Hex, false, 0},
        {"9223372036854775807", TIntSyntax::Decimal, true, INT64_MAX},
        {"-9223372036854775808", TIntSyntax::Decimal, true, INT64_MIN},
        {"9223372036854775808", TIntSyntax::Decimal, false, 0},
        {"+", TIntSyntax::Decimal, false, 0},
        {"1 2", TIntSyntax::Decimal, false, 0},
    };
    for (const IntCase& c : ints) {
        int64_t v = 0;
        // The value is only compared when parsing succeeds, because the tests set no rule for what
        // is left in v on failure.
        EXPECT_EQ(TryParseInt64(c.text, v, c.syntax), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
    }
    int i = 0;
    // The int version keeps to int limits: one past INT_MAX fails, while INT_MIN itself is read.
    EXPECT_FALSE(TryParseInt("2147483648", i));
    EXPECT_TRUE(TryParseInt("-2147483648", i));
    EXPECT_EQ(i, INT_MIN);

    double d = 0;
    // Spaces around the number, a sign and an exponent are accepted, but a comma or trailing
    // letters make the whole text fail.
    EXPECT_TRUE(TryParseDouble(" +29.97 ", d));
    EXPECT_DOUBLE_EQ(d, 29.97);
    EXPECT_TRUE(TryParseDouble("1e3", d));
    EXPECT_DOUBLE_EQ(d, 1000);
    EXPECT_FALSE(TryParseDouble("29,97", d));
    EXPECT_FALSE(TryParseDouble("1.5x", d));
    const char* end = nullptr;
    const char* text = " 1.5:rest";
    // LeadingDouble skips spaces, reads the longest number and sets end just after it; at text + 4
    // the ':' starts no number, so it returns 0 and end stays put.
    EXPECT_DOUBLE_EQ(LeadingDouble(text, &end), 1.5);
    EXPECT_STREQ(end, ":rest");
    EXPECT_DOUBLE_EQ(LeadingDouble(text + 4, &end), 0);
    EXPECT_EQ(end, text + 4);

    // Both "\r\n" and a lone "\r" become "\n": "c\n\r\n" turns into "c\n\n".
    EXPECT_EQ(NormaliseLineBreaks("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

TEST(Dispatcher, WorkerCallsRunOnTheMainThreadAndRethrow) {
    PlainDispatcher d;
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // SyncCall blocks the worker until the main thread has run the function, and an exception
        // thrown there is rethrown in the worker.
        d.SyncCall([&] { ranOn = std::this_thread::get_id(); });
        try {
            d.SyncCall([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) == "boom")
                done = true;
        }
    });
    // The worker's calls only run while the main thread pumps the queue, so this loop must run
    // until the worker has seen the rethrown error.
    while (!done)
        d.WaitAndProcess(std::chrono::milliseconds(5));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    int direct = 0;
    // A call made on the main thread runs at once, with no pumping needed.
    d.SyncCall([&] { ++direct; });
    EXPECT_EQ(direct, 1) << "the main thread runs a call directly";
}

TEST(ResultTest, FailureKeepsItsCodeAndTextAndNeverReadsAsSuccess) {
    // A default-built result reads as success, with code None and an empty message.
    const TResult ok;
    EXPECT_TRUE(ok);
    EXPECT_EQ(ok.Code(), TErrorCode::None);
    EXPECT_EQ(ok.Message(), "");
    const TResult io = TResult::Fail(TErrorCode::Io, "a.mp4: No such file or directory");
    EXPECT_FALSE(io);
    EXPECT_EQ(io.Code(), TErrorCode::Io);
    EXPECT_EQ(io.Message(), "a.mp4: No such file or directory");
    // A failure given no code is still a failure.
    const TResult uncoded = TResult::Fail(TErrorCode::None, "refused");
    // Failure comes from Fail itself, not from the code, so Fail with code None still reads as
    // false.
    EXPECT_FALSE(uncoded.Succeeded());
    EXPECT_EQ(uncoded.Message(), "refused");
}
