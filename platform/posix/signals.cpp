// Temporary files removed when a signal ends the command. The handler only
// reads a fixed table and calls unlink and _exit, both async-signal-safe.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

constexpr int kSlots = 16;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX];
};

Slot slots[kSlots];
volatile sig_atomic_t handling = 0;

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void RemoveAndExit(int signal) {
    if (handling != 0) {
        _exit(128 + signal);
    }
    handling = 1;
    for (Slot& slot : slots) {
        if (slot.state.load() == 2) {
            ::unlink(slot.path);
        }
    }
    _exit(128 + signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;  // a command started to ignore it (nohup) goes on ignoring it
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndExit;
        sigemptyset(&action.sa_mask);
        // The same signal again reaches the handler, which then ends at once.
        action.sa_flags = SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

int RegisterTemporary(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slots[i].path, path, length + 1);
            slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) {
        slots[slot].state.store(0);
    }
}

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace platform::posix
