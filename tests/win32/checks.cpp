/*
 * Counts the checks of a test run and prints a summary line for each named section. CheckText and
 * CheckNumber only build a message and pass their result to Check, which does the counting. The
 * counts live in one static recorder whose critical section is held while they are changed or
 * printed. Starting a section closes the one before it; Finish closes the last and turns the
 * totals into the exit code.
 */
#include <cstdio>
#include <string>

#include "plugin_host.h"

namespace testhost {

namespace {

// Checks come from the export thread and the user thread.
struct Recorder {
    Recorder() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::string section;
    int sectionPassed = 0;
    int sectionFailed = 0;
    int passed = 0;
    int failed = 0;
    DWORD sectionStart = 0;
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// The caller must hold the lock. Before the first section the name is empty and nothing is
// printed, so earlier checks show only in the totals.
void EndSection(Recorder& r) {
    if (!r.section.empty()) {
        std::printf("%-4s %s (%d checks, %lu ms)\n", r.sectionFailed == 0 ? "ok" : "FAIL",
                    r.section.c_str(), r.sectionPassed + r.sectionFailed,
                    static_cast<unsigned long>(GetTickCount() - r.sectionStart));
        std::fflush(stdout);
    }
    r.sectionPassed = 0;
    r.sectionFailed = 0;
}

}  // namespace

void BeginSection(const std::string& name) {
    Recorder& r = TheRecorder();
    EnterCriticalSection(&r.lock);
    EndSection(r);
    r.section = name;
    r.sectionStart = GetTickCount();
    LeaveCriticalSection(&r.lock);
}

bool Check(bool ok, const std::string& what) {
    Recorder& r = TheRecorder();
    EnterCriticalSection(&r.lock);
    if (ok) {
        ++r.passed;
        ++r.sectionPassed;
    } else {
        ++r.failed;
        ++r.sectionFailed;
        std::printf("  failed: %s: %s\n", r.section.c_str(), what.c_str());
        std::fflush(stdout);
    }
    LeaveCriticalSection(&r.lock);
    return ok;
}

// Line breaks become visible escapes, which keeps a failure message on one line and shows a stray
// carriage return.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool CheckText(const std::string& actual, const std::string& expected, const std::string& what) {
    return Check(actual == expected,
                 what + ": got " + Quoted(actual) + ", expected " + Quoted(expected));
}

bool CheckNumber(long long actual, long long expected, const std::string& what) {
    return Check(actual == expected, what + ": got " + std::to_string(actual) + ", expected " +
                                         std::to_string(expected));
}

int Finish() {
    Recorder& r = TheRecorder();
    EnterCriticalSection(&r.lock);
    EndSection(r);
    r.section.clear();
    std::printf("plugin-host: %d passed, %d failed\n", r.passed, r.failed);
    std::fflush(stdout);
    // A run without a single passed check also gives 1, so stopping before anything was tested
    // cannot look like success.
    const int code = r.failed == 0 && r.passed > 0 ? 0 : 1;
    LeaveCriticalSection(&r.lock);
    return code;
}

}  // namespace testhost
