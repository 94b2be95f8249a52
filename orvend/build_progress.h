// What `orvend build` shows while it runs: on a terminal one status line
// redrawn in place (a bar, scenes done and failed, the rate, the time left),
// otherwise a plain line for each scene done.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace orvend {

class BuildProgress {
public:
    // total: the scenes to export; terminal: whether standard error is one.
    BuildProgress(std::size_t total, bool terminal);

    // A scene written (output: the file) or failed (error: its first).
    void Written(const std::string& scene, const std::string& output);
    void Failed(const std::string& scene, const std::string& error);
    // A line on standard error above the status line.
    void Note(const std::string& line);
    // Clears the status line.
    void End();

    // The seconds since the start.
    double Seconds() const;

private:
    void Draw();

    std::size_t total_;
    bool terminal_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace orvend
