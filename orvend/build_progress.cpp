/*
 * Counts finished scenes and turns the counts into a status line on standard error. Written,
 * Failed and Note each end in Draw, which repaints only on a terminal and limits how often. End
 * wipes the line so later output starts on an empty row.
 */
#include "build_progress.h"

#include <cstdio>
#include <iostream>

namespace orvend {

namespace {

constexpr int kBarWidth = 30;

// Rounds to the nearest second, so 89.6 gives 1:30; minutes run on past 59.
std::string Clock(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

BuildProgress::BuildProgress(std::size_t total, bool terminal)
    : total_(total), terminal_(terminal), start_(std::chrono::steady_clock::now()) {
    // Dated a second back so the first Draw passes the 100 ms limit.
    drawn_ = start_ - std::chrono::seconds(1);
    if (terminal_ && total_ > 0) Draw();
}

double BuildProgress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BuildProgress::Written(const std::string& scene, const std::string& output) {
    ++done_;
    if (!terminal_) {
        std::cout << "written " << scene << " -> " << output << '\n';
    }
    Draw();
}

void BuildProgress::Failed(const std::string& scene, const std::string& error) {
    ++done_;
    ++failed_;
    if (terminal_) {
        // Erases the status line first, or its tail would show behind a shorter message.
        std::cerr << "\r\033[K";
    }
    std::cerr << "orvend: failed " << scene << ": " << error << std::endl;
    // The message has replaced the status line, so the limit is lifted to redraw it at once.
    drawn_ = start_ - std::chrono::seconds(1);
    Draw();
}

void BuildProgress::Note(const std::string& line) {
    if (terminal_) {
        std::cerr << "\r\033[K";
    }
    std::cerr << line << std::endl;
    drawn_ = start_ - std::chrono::seconds(1);
    Draw();
}

void BuildProgress::Draw() {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // A tenth of a second between redraws, and the last one always.
    if (done_ < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = Seconds();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    // Multiplying before dividing keeps the fraction: 7 of 20 fills 210 / 20 = 10 cells. A zero
    // total skips the division.
    const int filled = total_ == 0 ? kBarWidth : static_cast<int>(kBarWidth * done_ / total_);
    char text[160];
    std::snprintf(text, sizeof text, "\r\033[K[%s%s] %zu/%zu  %zu failed  %.1f/s  %s left",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), done_,
                  total_, failed_, rate,
                  rate > 0 ? Clock(static_cast<double>(total_ - done_) / rate).c_str() : "-:--");
    std::cerr << text << std::flush;
}

void BuildProgress::End() {
    if (terminal_ && total_ > 0) {
        std::cerr << "\r\033[K" << std::flush;
    }
}

}  // namespace orvend
