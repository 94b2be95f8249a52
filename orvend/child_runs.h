// Child processes of orvend itself, run from an argument list (never through
// a shell), a number of them at once, each with its standard error kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvend {

// How one child ended.
struct ChildResult {
    std::size_t tag = 0;  // as given to Start
    int exitCode = -1;    // 0-255, or 128 + the signal that ended it
    std::string errors;   // its standard error, the first 64 KiB
};

class ChildRuns {
public:
    ChildRuns() = default;
    ~ChildRuns();
    ChildRuns(const ChildRuns&) = delete;
    ChildRuns& operator=(const ChildRuns&) = delete;

    // Starts program with args (args[0] is its name), standard input and
    // output on /dev/null and standard error kept; false with the reason in
    // error when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args, std::size_t tag,
               std::string& error);
    // The number of children not yet collected.
    std::size_t Running() const { return children_.size(); }
    // Waits for any child to end and returns how it did; Running() must be
    // above 0.
    ChildResult WaitAny();

private:
    struct Child {
        int pid;
        int errorFile;
        std::size_t tag;
    };
    std::vector<Child> children_;
};

// The path of the running program (for starting it again), or empty.
std::string OwnProgramPath();

}  // namespace orvend
