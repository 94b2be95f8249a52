// Work run in a child process under a time limit, so that a library that
// aborts, crashes or never returns takes only the child with it.
#pragma once

#include <functional>
#include <string>

namespace scenereaders {

struct ChildOutcome {
    enum class End {
        kAnswered,    // the child exited with status 0 after its answer
        kExited,      // the child exited with another status (in `code`)
        kSignalled,   // a signal (in `code`) ended the child
        kTimedOut,    // no end within the time limit: the child was killed
        kNotStarted,  // no pipe or no fork (errno in `code`)
    };
    End end = End::kNotStarted;
    int code = 0;
    // What the child wrote; whole only for kAnswered.
    std::string answer;
    // The child's process id (0 when none was made); it has been reaped.
    int pid = 0;
};

// Forks; the child runs work, writes what it returns to a pipe and ends with
// _exit, so neither exit handlers nor the parent's stdio buffers run twice.
// The child's standard output is /dev/null (stray prints must not land in the
// parent's output); an exception out of work ends it with status 125. The
// parent reads the answer for at most timeLimitSeconds; past that it kills the
// child. Either way the child is reaped before this returns. Call it only
// while no other thread runs: the child starts with this thread alone.
ChildOutcome RunInChildProcess(const std::function<std::string()>& work, double timeLimitSeconds);

// "it aborted", "no answer after 60 s", ... : how the child ended, for a
// message; empty for kAnswered.
std::string DescribeChildEnd(const ChildOutcome& outcome, double timeLimitSeconds);

}  // namespace scenereaders
