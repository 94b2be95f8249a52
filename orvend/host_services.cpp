#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "exportrun/exportrun.h"
#include "support/support.h"

namespace orvend {

namespace {

// Stands in for the plug-in module's handle: resources come from the string
// table compiled into the command.
char moduleToken;

platform::posix::PosixSettings SettingsFor(const CommandLine& line) {
    platform::posix::PosixSettings settings;
    settings.settingsPath =
        line.settingsPath.empty() ? platform::posix::DefaultSettingsPath() : line.settingsPath;
    settings.dialogActions = line.actions;
    settings.cancelDialog = line.cancel;
    settings.verbose = line.verbose;
    settings.quiet = line.quiet;
    settings.statusLine = isatty(STDERR_FILENO) == 1;
    return settings;
}

}  // namespace

HostServices::HostServices(const CommandLine& line)
    : services_(SettingsFor(line)), log_(exportrun::PlatformLogServices()) {
    platform::Install(&services_);
    settings_.module = &moduleToken;
    settings_.logFileName = line.logPath;
    // A fixed seed unless one is given: the same scene gives the same file.
    settings_.seed = line.seed.value_or(support::RandomSource::kDefaultSeed);
    settings_.useStore = !line.defaults;
    settings_.readFiles = &readFiles_;
    settings_.warnings = &warnings_;
    settings_.stats = &stats_;
    if (!line.quiet) {
        settings_.storeNote = [](const std::string& differences) {
            std::cerr << "orvend: options from the settings store: " << differences << '\n';
        };
    }
}

HostServices::~HostServices() {
    log_.Close();
    services_.EndStatusLine();
    platform::Install(nullptr);
}

}  // namespace orvend
