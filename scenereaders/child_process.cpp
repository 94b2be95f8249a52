// A child process under a time limit: fork, a pipe for the answer, poll with
// a deadline, SIGKILL past it, and always a reap.
#include "scenereaders/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

namespace scenereaders {

namespace {

// Reaches the caller as kExited with code 125, which tells a throw from work apart from the status
// 1 of a failed write.
constexpr int kWorkThrew = 125;

// Writes all of text; false when the pipe broke.
bool WriteAll(int fd, const std::string& text) {
    // write may take only part of the text, so each turn resumes at done. An empty text writes
    // nothing and still counts as success.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void RunChild(const std::function<std::string()>& work, int answerFd) {
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    // A parent that is gone is no reason to die of SIGPIPE instead of exiting.
    signal(SIGPIPE, SIG_IGN);
    int status = 0;
    try {
        const std::string answer = work();
        status = WriteAll(answerFd, answer) ? 0 : 1;
    } catch (...) {
        // Nothing may leave this function by exception: it would unwind into the child's copy of
        // the parent's call stack.
        status = kWorkThrew;
    }
    _exit(status);
}

void Reap(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string SecondsText(double seconds) {
    char text[32];
    // Shortest text that reads back to the same double: 60.0 gives "60", 0.5 gives "0.5". to_chars
    // adds no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    return std::string(text, result.ptr);
}

}  // namespace

ChildOutcome RunInChildProcess(const std::function<std::string()>& work, double timeLimitSeconds) {
    ChildOutcome outcome;
    int fds[2];
    // Close-on-exec keeps a program started by work from holding the write end open and delaying
    // the end of file the parent waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        outcome.code = errno;
        return outcome;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved before the close calls, which may change errno.
        outcome.code = errno;
        close(fds[0]);
        close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        // With a read end of its own still open, the child would block on a full pipe after the
        // parent is gone, instead of getting an error.
        close(fds[0]);
        RunChild(work, fds[1]);
    }
    outcome.pid = static_cast<int>(pid);
    // The parent's copy must go, or read would never report end of file and every run would last
    // until the deadline.
    close(fds[1]);

    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration<double>(timeLimitSeconds);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    bool timedOut = false;
    char buffer[1 << 16];
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Checked on every turn, so a child that keeps sending data cannot stretch the limit.
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        // The cast truncates: 0.4 ms left becomes 0, and the added 1 makes poll wait 1 ms. The cap
        // keeps long limits within an int; the loop then simply polls again.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd ready{fds[0], POLLIN, 0};
        // Rounded up, so the wait never ends just short of the deadline.
        const int wait = static_cast<int>(std::min<long long>(left + 1, 1 << 30));
        const int polled = poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR) {
            // Cannot wait for the answer: treat it as none.
            timedOut = true;
            break;
        }
        // Timeout or interruption: back to the deadline check. A hang-up counts as ready, and the
        // read below then returns 0.
        if (polled <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            outcome.answer.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;  // the child has closed its end: it is ending
        } else if (errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    close(fds[0]);

    // The pipe may close long before the child ends (an exec closes it, as
    // may the work): the wait keeps the deadline too.
    int status = 0;
    // Naps double from 50 µs (100, 200, ... 6400) up to 10 ms, so a quick exit is seen at once and
    // a slow one costs little polling.
    auto pause = std::chrono::microseconds(50);
    while (!timedOut) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A result of 0 means the child still runs.
        if (done == pid || (done < 0 && errno != EINTR)) break;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        const auto nap = std::min(pause, left);
        timespec interval{static_cast<time_t>(nap.count() / 1000000),
                          static_cast<long>(nap.count() % 1000000) * 1000};
        nanosleep(&interval, nullptr);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    if (timedOut) {
        // The child has not been reaped on this path, so pid still names it. SIGKILL cannot be
        // caught, which lets Reap block without a limit.
        kill(pid, SIGKILL);
        Reap(pid, status);
        outcome.end = ChildOutcome::End::kTimedOut;
        return outcome;
    }
    if (WIFSIGNALED(status)) {
        outcome.end = ChildOutcome::End::kSignalled;
        outcome.code = WTERMSIG(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.end = ChildOutcome::End::kAnswered;
    } else {
        outcome.end = ChildOutcome::End::kExited;
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return outcome;
}

std::string DescribeChildEnd(const ChildOutcome& outcome, double timeLimitSeconds) {
    switch (outcome.end) {
        case ChildOutcome::End::kAnswered: return std::string();
        case ChildOutcome::End::kExited:
            return "it exited with status " + std::to_string(outcome.code);
        case ChildOutcome::End::kSignalled:
            if (outcome.code == SIGABRT) return "it aborted";
            return "it was ended by signal " + std::to_string(outcome.code) + ", " +
                   strsignal(outcome.code);
        case ChildOutcome::End::kTimedOut:
            return "no answer after " + SecondsText(timeLimitSeconds) + " s";
        case ChildOutcome::End::kNotStarted:
            return std::string("it could not be started: ") + std::strerror(outcome.code);
    }
    return std::string();
}

}  // namespace scenereaders
