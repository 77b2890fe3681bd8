/*
 * Exercises the frame hook chain. FrameHookAdd opens a shared module with dlopen, finds its entry
 * points and calls its Configure with the given arguments. FrameHookProcess passes a picture
 * through each module in the order they were added, and FrameHookRelease or the list's destructor
 * releases them. Test modules export counters that the tests read through a handle of their own,
 * and the LogCapture fixture checks the errors the chain logs.
 */
#include "LogCapture.h"

#include "media/FrameHook.h"

#include <dlfcn.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kavlo {
namespace {

using FrameHookTest = test::LogCapture;

// The complete module's own counters (the same loaded copy the hook chain uses).
struct CompleteModule {
    // Opening a path the process has already loaded returns that same loaded object, so the
    // counters read here are the ones the chain's modules update.
    CompleteModule() : handle(dlopen(KAVLO_HOOK_COMPLETE, RTLD_NOW)) {}
    ~CompleteModule() {
        if (handle)
            dlclose(handle);
    }
    // The function is looked up on each call, so the handle must be non-null, which the test
    // asserts before calling.
    int Released() const { return reinterpret_cast<int (*)()>(dlsym(handle, "HookTestReleased"))(); }
    int64_t LastPts() const { return reinterpret_cast<int64_t (*)()>(dlsym(handle, "HookTestLastPts"))(); }
    void* handle;
};

TEST_F(FrameHookTest, ModuleWithoutProcessIsRefused) {
    TFrameHookList list;
    // -2 comes back both for a module lacking Process and, below, for an empty argument list; -1
    // comes back for a module that cannot be loaded.
    EXPECT_EQ(FrameHookAdd(list, {KAVLO_HOOK_WITHOUT_PROCESS}), -2);
    EXPECT_TRUE(list.Empty());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].msg,
              std::string("Failed to find Process entrypoint in ") + KAVLO_HOOK_WITHOUT_PROCESS);
    EXPECT_EQ(lines[0].level, llError);
    // The refusal happens before Configure runs.
    void* module = dlopen(KAVLO_HOOK_WITHOUT_PROCESS, RTLD_NOW);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(module, "HookTestConfigured"))(), 0);
    dlclose(module);
}

TEST_F(FrameHookTest, NoArgumentsOrUnloadableModule) {
    TFrameHookList list;
    EXPECT_EQ(FrameHookAdd(list, 0, nullptr), -2);
    // Only this failure logs; the empty argument list is refused without a message.
    EXPECT_EQ(FrameHookAdd(list, {"/nonexistent/kavlo-hook.so"}), -1);
    EXPECT_TRUE(list.Empty());
    const auto msgs = Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("/nonexistent/kavlo-hook.so"), std::string::npos) << msgs[0];
}

TEST_F(FrameHookTest, ChainRunsInOrderAndReleasesEveryModule) {
    CompleteModule module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    const int releasedBefore = module.Released();

    TFrameHookList list;
    ASSERT_EQ(FrameHookAdd(list, {KAVLO_HOOK_COMPLETE, "7"}), 0);
    ASSERT_EQ(FrameHookAdd(list, {KAVLO_HOOK_COMPLETE, "9"}), 0);
    // A module whose Configure fails is reported once and not kept, so the list still holds the
    // first two.
    EXPECT_EQ(FrameHookAdd(list, {KAVLO_HOOK_COMPLETE, "fail"}), -22);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{std::string("Failed to Configure ") + KAVLO_HOOK_COMPLETE});
    ASSERT_EQ(list.Count(), 2u);

    AVFrame* frame = av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 5;
    frame->height = 3;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    TFrameHookPicture picture = FrameHookPictureOf(frame);
    // Each module fills the 5x3 GRAY8 plane with its own argument, so after both run every pixel
    // is 9. The timestamp 40000 reaches the modules unchanged.
    FrameHookProcess(list, &picture, frame->format, frame->width, frame->height, 40000);
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            ASSERT_EQ(frame->data[0][y * frame->linesize[0] + x], 9) << "the later module runs last";
    EXPECT_EQ(module.LastPts(), 40000);
    av_frame_free(&frame);

    FrameHookRelease(list);
    EXPECT_TRUE(list.Empty());
    // Release ran once for each of the two kept modules; the refused "fail" module added nothing
    // to the count.
    EXPECT_EQ(module.Released(), releasedBefore + 2);

    // A list that goes away releases what it still holds.
    {
        TFrameHookList scoped;
        ASSERT_EQ(FrameHookAdd(scoped, {KAVLO_HOOK_COMPLETE}), 0);
    }
    EXPECT_EQ(module.Released(), releasedBefore + 3);
}

} // namespace
} // namespace kavlo
