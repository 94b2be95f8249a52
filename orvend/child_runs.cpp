#include "child_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace orvend {

namespace {

constexpr std::size_t kKeptErrorBytes = 64 * 1024;

// A file with no name for a child's standard error: a pipe would need
// reading while the child runs, or stall it once full. In memory where the
// system has such files: a file in the temporary folder costs a disk's
// metadata writes per child.
int UnnamedFile() {
#ifdef MFD_CLOEXEC
    const int memory = memfd_create("orvend-build", MFD_CLOEXEC);
    if (memory >= 0) {
        return memory;
    }
#endif
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/orvend-build-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(pattern.c_str());
    }
    return fd;
}

std::string ReadBack(int fd) {
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return text;
    }
    char buffer[4096];
    while (text.size() < kKeptErrorBytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > kKeptErrorBytes) text.resize(kKeptErrorBytes);
    return text;
}

}  // namespace

ChildRuns::~ChildRuns() {
    // Children still running are waited for: none is left without a parent
    // that collects it.
    while (!children_.empty()) {
        WaitAny();
    }
}

bool ChildRuns::Start(const std::string& program, const std::vector<std::string>& args,
                      std::size_t tag, std::string& error) {
    const int errorFile = UnnamedFile();
    if (errorFile < 0) {
        error = std::string("cannot make a file for its messages: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        close(errorFile);
        error = "cannot start " + program + ": " + std::strerror(failed);
        return false;
    }
    children_.push_back({pid, errorFile, tag});
    return true;
}

ChildResult ChildRuns::WaitAny() {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            // No child left to wait for: report the first as lost.
            Child child = children_.front();
            children_.erase(children_.begin());
            ChildResult result{child.tag, 255, ReadBack(child.errorFile)};
            close(child.errorFile);
            return result;
        }
        for (std::size_t k = 0; k < children_.size(); ++k) {
            if (children_[k].pid != pid) continue;
            const Child child = children_[k];
            children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(k));
            ChildResult result;
            result.tag = child.tag;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result.errors = ReadBack(child.errorFile);
            close(child.errorFile);
            return result;
        }
        // Not one of ours (the importer's children are waited for by theirs).
    }
}

std::string OwnProgramPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace orvend
