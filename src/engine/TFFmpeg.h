#pragma once
#include "engine/TCustomFFmpeg.h"
#include "engine/TInputOptions.h"
#include "engine/TOutputOptions.h"

#include <optional>

namespace kavlo {

// The task the component creates: adds the copies of the options records per input and output
// position. What a file holds is read with a probe of its own (the engine does not depend on it).
class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg();
    ~TFFmpeg() override;

    std::optional<TInputOptions> inputOptions[kMaxFiles];
    std::optional<TOutputOptions> outputOptions[kMaxFiles];
};

} // namespace kavlo
