/*
 * Keeps each file's best share seen and shows their mean, never lower than any value shown before.
 */
#include "queue/TBatchFraction.h"

#include <algorithm>
#include <numeric>

namespace kavlo {

void TBatchFraction::Reset(int files) {
    shares_.assign(static_cast<size_t>(std::max(files, 0)), 0.0);
    shown_ = 0;
}

double TBatchFraction::Report(int file, double share) {
    if (file < 0 || file >= static_cast<int>(shares_.size()))
        return shown_;
    double& mine = shares_[static_cast<size_t>(file)];
    mine = std::max(mine, std::clamp(share, 0.0, 1.0));
    const double total = std::accumulate(shares_.begin(), shares_.end(), 0.0);
    // Three files at 1, 0.5 and 0 show 0.5.
    shown_ = std::max(shown_, std::min(total / static_cast<double>(shares_.size()), 1.0));
    return shown_;
}

} // namespace kavlo
