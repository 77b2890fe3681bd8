#pragma once
#include "fixtures/Fixtures.h"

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

} // namespace kavlo::bench
