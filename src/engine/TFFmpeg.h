#pragma once
#include "engine/TCustomFFmpeg.h"
#include "engine/TInputOptions.h"
#include "engine/TOutputOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace kavlo {

// The task the component creates: adds the copies of the options records per input and output
// position. What a file holds is read with a probe of its own (the engine does not depend on it).
class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg();
    ~TFFmpeg() override;

    std::optional<TInputOptions> inputOptions[kMaxFiles];
    std::optional<TOutputOptions> outputOptions[kMaxFiles];
    // What opens the files again when they were closed until the task's turn.
    std::string inputFile;
    std::vector<std::string> outputNames; // in order; their options are outputOptions[]
    bool filesClosed = false;
};

} // namespace kavlo
