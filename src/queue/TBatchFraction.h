#pragma once
#include <vector>

namespace kavlo {

// The share of a batch that is done, for the task bar. Files running together report in any
// order, and a file's own figure may dip (its length estimate grows, a late report repeats an
// earlier time); the batch's share still never goes back.
class TBatchFraction {
public:
    // A new batch of `files` files, nothing done.
    void Reset(int files);
    // A file's share done (clamped to 0..1); the batch's share after it. Files outside the batch
    // change nothing.
    double Report(int file, double share);
    // The file ended (converted, failed or stopped): it counts as wholly done.
    double Finish(int file) { return Report(file, 1.0); }
    double Value() const { return shown_; }

private:
    std::vector<double> shares_;
    double shown_ = 0;
};

} // namespace kavlo
