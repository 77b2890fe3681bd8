#pragma once
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace kavlo::bench {

// The clip both playback benchmarks play: 21 s of 1920x1080 25 fps H.264 with AAC, at a quality
// that gives the decoder a full-HD bit rate to chew (several Mbit/s), with a white flash and a
// burst of tone at 1, 3, ... 19 s for measuring what is seen against what is heard.
inline fixtures::FixtureRecipe Clip1080pRecipe() {
    fixtures::FixtureRecipe recipe = fixtures::RecipeFor(fixtures::FixtureKind::MovH264Aac);
    recipe.video->width = 1920;
    recipe.video->height = 1080;
    recipe.video->frameCount = 25 * 21;
    recipe.video->gopSize = 50;
    recipe.video->codecOptions = {{"crf", "10"}};
    recipe.audio[0].durationSeconds = 21.0;
    recipe.sync.enabled = true;
    recipe.sync.firstSeconds = 1.0;
    recipe.sync.intervalSeconds = 2.0;
    return recipe;
}

// The clip's path. Written once per run into a temporary folder; or, when the environment
// variable named keep is set, the file at that path: written there when missing and played again
// by later runs (an existing file there is played as it is). Empty, with error, when it cannot be
// written.
inline const std::string& Clip1080pPath(const char* keep, std::string& error) {
    static std::unique_ptr<test::TempDir> dir;
    static std::string path;
    if (!path.empty())
        return path;
    std::string out;
    if (const char* kept = std::getenv(keep)) {
        out = kept;
        if (std::filesystem::exists(out)) {
            path = out;
            return path;
        }
    } else {
        dir = std::make_unique<test::TempDir>();
        out = dir->Path("clip1080p.mov");
    }
    if (fixtures::Generate(Clip1080pRecipe(), out, &error))
        path = out;
    return path;
}

// CPU seconds (user and system) the whole process has used.
inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace kavlo::bench
