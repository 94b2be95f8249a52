/*
 * Gives tests scratch folders, whole-file reads and writes, and a way to run the built command as
 * a child process. TempDir makes its folder in the constructor and deletes it in the destructor,
 * so files below it last no longer than the object. RunOrvend forks, connects the child's output
 * and error streams to pipes, drains both until they close and only then collects the exit status.
 * ReadFile reports no error: an unreadable file comes back as empty text.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
    // so pattern ends up holding the real folder name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvend-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders made read-only by a test must be writable again to be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        if (entry.is_directory(ignored)) {
            // The loop body runs before the iterator steps into this folder, so the added owner
            // bits also let it list a folder that a test had closed.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string SourcePath(const std::string& relative) {
    return std::string(ORVEND_SOURCE_DIR) + "/" + relative;
}

RunResult RunOrvend(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            // The same code as after a failed execv below, so a test sees 127 whenever the command
            // could not start. _exit skips the exit handlers inherited from the test process.
            _exit(127);
        }
        for (const std::string& setting : env) {
            // putenv keeps the pointer instead of copying the text; env outlives it because execv
            // or _exit follows.
            putenv(const_cast<char*>(setting.c_str()));
        }
        std::vector<char*> argv;
        std::string binary = ORVEND_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the pipes would never report their end and the
    // loop below would wait forever.
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    // Both pipes are watched together, because a child blocked on one full pipe would never finish
    // the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                } else {
                    close(fds[k].fd);
                    // poll ignores entries with a negative descriptor, so a finished pipe can stay
                    // in the array.
                    fds[k].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, for example 139 for signal 11.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool WriterTemporaryIn(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".orvend-", 0) == 0 ||
            (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace testing_support
