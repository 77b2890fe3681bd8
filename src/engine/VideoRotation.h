#pragma once
#include <string>

struct AVStream;

namespace kavlo {

// The filter chain that turns the stream's pictures upright (transpose, hflip, vflip) by its
// display orientation, mirror included; empty when the pictures are upright already.
std::string UprightFilterChain(const AVStream* stream);

} // namespace kavlo
