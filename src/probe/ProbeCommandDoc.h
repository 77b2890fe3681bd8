#pragma once
#include "core/CommandDoc.h"

namespace kavlo {

// What kavlo-probe says about how it is called: its --help, manual page and the options it takes.
const TCommandDoc& ProbeCommandDoc();

} // namespace kavlo
