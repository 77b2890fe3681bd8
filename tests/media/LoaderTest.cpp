/*
 * Checks TFFmpegLoader, which loads named sets of libraries by id, with SDL added for the player
 * set. It can look in a chosen folder first, checks required entry points and refuses a second
 * copy of a library the program already links. A failed Load unloads every member of the set and
 * leaves a reason in LastErrMsg, naming the library or function before the system's reason. The
 * SDL member passes only through a check function registered for all loaders, so tests that set
 * one must clear it again.
 */
#include "LogCapture.h"

#include "core/TempDir.h"
#include "media/TFFmpegLoader.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace kavlo {
namespace {

using LoaderTest = test::LogCapture;

// Leaves no SDL check behind for the next test.
struct SdlCheckGuard {
    // The check is shared by every loader, so the destructor resets it to none even when an
    // assertion ends the test early.
    explicit SdlCheckGuard(TFFmpegLoader::SdlCheckFn fn) { TFFmpegLoader::SetSdlCheck(std::move(fn)); }
    ~SdlCheckGuard() { TFFmpegLoader::SetSdlCheck(nullptr); }
};

void ExpectNoneLoaded(const TFFmpegLoader& loader, const TLibraries& set) {
    for (TLibraryId id : set)
        EXPECT_FALSE(loader.IsLoaded(id)) << TFFmpegLoader::LibraryFileName(id);
}

// These are the Linux file names; the converter set leaves out libavdevice and SDL, which the
// player set needs.
TEST(LoaderNames, LinuxFileNames) {
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVCodec), "libavcodec.so.59");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVDevice), "libavdevice.so.59");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVFilter), "libavfilter.so.8");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVFormat), "libavformat.so.59");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libAVUtil), "libavutil.so.57");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libSWScale), "libswscale.so.6");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libSWResample), "libswresample.so.4");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libMSVCRT), "libc.so.6");
    EXPECT_EQ(TFFmpegLoader::LibraryFileName(libSDL), "libSDL2-2.0.so.0");
    EXPECT_FALSE(kConverterLibraries.count(libAVDevice));
    EXPECT_FALSE(kConverterLibraries.count(libSDL));
    EXPECT_TRUE(kConverterLibraries.count(libSWResample));
    EXPECT_TRUE(kPlayerLibraries.count(libSDL));
}

TEST_F(LoaderTest, ConverterSetLoadsAndInstallsTheLogCallback) {
    // Putting back the library's default callback first means the captured line below can only
    // arrive if Load installed the logger's callback again.
    av_log_set_callback(av_log_default_callback);
    TFFmpegLoader loader;
    EXPECT_FALSE(loader.Loaded(kConverterLibraries));
    ASSERT_TRUE(loader.Load(kConverterLibraries)) << loader.LastErrMsg();
    EXPECT_TRUE(loader.Loaded(kConverterLibraries));
    EXPECT_FALSE(loader.IsLoaded(libSDL));
    ASSERT_TRUE(loader.Load(kConverterLibraries)) << "loading again is harmless";

    av_log(nullptr, AV_LOG_ERROR, "through the logger\n");
    EXPECT_EQ(Messages(), std::vector<std::string>{"through the logger"});

    loader.Unload(kConverterLibraries);
    ExpectNoneLoaded(loader, kConverterLibraries);
    // FFmpegLoader() hands out one shared instance.
    EXPECT_EQ(&FFmpegLoader(), &FFmpegLoader());
}

TEST(Loader, EmptySetIsRefused) {
    TFFmpegLoader loader;
    // An empty set is a usage error and throws instead of reporting success or failure.
    EXPECT_THROW(loader.Load({}), std::invalid_argument);
    EXPECT_THROW(loader.Loaded({}), std::invalid_argument);
    EXPECT_THROW(loader.Unload({}), std::invalid_argument);
}

TEST(Loader, MissingEntryPointFailsAndUnloadsTheWholeSet) {
    TFFmpegLoader loader;
    ASSERT_TRUE(loader.Load(kConverterLibraries)) << loader.LastErrMsg();
    loader.AddRequiredEntryPoint(libSWScale, "kavlo_missing_entry");
    // Unloading swscale makes the next Load open it again, which is when the added entry point is
    // looked up.
    loader.UnloadLibrary(libSWScale);

    EXPECT_FALSE(loader.Load(kConverterLibraries));
    const std::string msg = loader.LastErrMsg();
    // The text names the function as name@file and then the dynamic linker's own reason, so both
    // parts are checked.
    EXPECT_EQ(msg.rfind("Load function kavlo_missing_entry@libswscale.so.6 error: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("undefined symbol: kavlo_missing_entry"), std::string::npos) << msg;
    // Members loaded by the earlier call go too.
    ExpectNoneLoaded(loader, kConverterLibraries);

    loader.ClearRequiredEntryPoints();
    EXPECT_TRUE(loader.Load(kConverterLibraries)) << loader.LastErrMsg();
}

TEST(Loader, LibraryPathIsUsedWhenItHoldsTheFile) {
    test::TempDir dir;
    TFFmpegLoader loader;
    // A folder without the files: the system's search order finds them.
    loader.SetLibraryPath(dir.Root());
    EXPECT_TRUE(loader.Load(kConverterLibraries)) << loader.LastErrMsg();
    loader.Unload(kConverterLibraries);

    // A file of 256 letters is not a shared object, so once it sits in the folder the loader picks
    // it over the system copy and the load fails.
    std::ofstream(dir.Path("libavfilter.so.8"), std::ios::binary) << std::string(256, 'g');
    // With or without a trailing slash, the folder and file name are joined into the same path in
    // the message.
    for (const std::string& folder : {dir.Root(), dir.Root() + "/"}) {
        loader.SetLibraryPath(folder);
        EXPECT_FALSE(loader.Load(kConverterLibraries));
        const std::string expected = "Load library " + dir.Path("libavfilter.so.8") + " error: ";
        EXPECT_EQ(loader.LastErrMsg().rfind(expected, 0), 0u) << loader.LastErrMsg();
        ExpectNoneLoaded(loader, kConverterLibraries);
    }
}

TEST(Loader, AnotherCopyOfALinkedLibraryIsRefused) {
    Dl_info info{};
    // dladdr gives the file the linked libswscale came from, and the copy puts that same library
    // under a second path.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&swscale_version), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    test::TempDir dir;
    std::filesystem::copy_file(info.dli_fname, dir.Path("libswscale.so.6"));

    TFFmpegLoader loader;
    loader.SetLibraryPath(dir.Root());
    // The copy is refused with the loader's own reason instead of being mapped, and swscale is not
    // marked loaded.
    EXPECT_FALSE(loader.LoadLibrary(libSWScale));
    EXPECT_EQ(loader.LastErrMsg(),
              "Load library " + dir.Path("libswscale.so.6") +
                  " error: another copy of this library is already in use by the program");
    EXPECT_FALSE(loader.IsLoaded(libSWScale));
}

TEST(Loader, LibraryThatCannotBeFoundReportsTheSystemsReason) {
    TFFmpegLoader loader;
    // The check only means something where libavdevice is absent, so the test skips otherwise.
    if (loader.LoadLibrary(libAVDevice))
        GTEST_SKIP() << "libavdevice is installed here";
    const std::string msg = loader.LastErrMsg();
    EXPECT_EQ(msg.rfind("Load library libavdevice.so.59 error: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("cannot open shared object file"), std::string::npos) << msg;
}

TEST(Loader, PlayerSetNeedsTheRegisteredSdlCheck) {
    TFFmpegLoader loader;
    {
        // With no check registered, the SDL member fails with a fixed text and none of the player
        // set stays loaded.
        SdlCheckGuard none(nullptr);
        EXPECT_FALSE(loader.Load(kPlayerLibraries));
        EXPECT_EQ(loader.LastErrMsg(),
                  "Load library libSDL2-2.0.so.0 error: SDL support is not part of this program");
        ExpectNoneLoaded(loader, kPlayerLibraries);
    }
    {
        // The text the check writes into its argument becomes the reason after the library name.
        SdlCheckGuard failing([](std::string& why) {
            why = "no audio device";
            return false;
        });
        EXPECT_FALSE(loader.Load(kPlayerLibraries));
        EXPECT_EQ(loader.LastErrMsg(), "Load library libSDL2-2.0.so.0 error: no audio device");
    }
    {
        int checks = 0;
        SdlCheckGuard passing([&](std::string&) {
            ++checks;
            return true;
        });
        // Loading the converter set first means the player Load only adds SDL, and the check runs
        // exactly once.
        ASSERT_TRUE(loader.Load(kConverterLibraries));
        EXPECT_FALSE(loader.IsLoaded(libSDL));
        ASSERT_TRUE(loader.Load(kPlayerLibraries)) << loader.LastErrMsg();
        EXPECT_TRUE(loader.Loaded(kPlayerLibraries));
        EXPECT_EQ(checks, 1);
        // Both sets share the libraries: dropping SDL leaves the converter set loaded.
        loader.UnloadLibrary(libSDL);
        EXPECT_TRUE(loader.Loaded(kConverterLibraries));
        EXPECT_FALSE(loader.Loaded(kPlayerLibraries));
    }
}

} // namespace
} // namespace kavlo
