/*
 * Times a span with two readings of the log's clock; Start sets both, so Elapsed is 0 until Stop.
 */
#include "support/support.h"

namespace support {

void Timer::Start() {
    start_ = log_->Milliseconds();
    stop_ = start_;
}

void Timer::Stop() { stop_ = log_->Milliseconds(); }

void Timer::Report(const char* label) const {
    log_->Stream() << (label != nullptr ? label : "") << " took " << Elapsed() << " msec." << '\n'
                   << std::flush;
    log_->EndLine();
}

}  // namespace support
