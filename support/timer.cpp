#include "platform/platform.h"
#include "support/support.h"

namespace support {

void Timer::Start() {
    start_ = platform::Current().MillisecondClock();
    stop_ = start_;
}

void Timer::Stop() { stop_ = platform::Current().MillisecondClock(); }

void Timer::Report(const char* label) const {
    DebugLog& log = DebugLog::Instance();
    log.Stream() << (label != nullptr ? label : "") << " took " << Elapsed() << " msec." << '\n'
                 << std::flush;
    log.EndLine();
}

}  // namespace support
