#include <unistd.h>

#include "commands.h"
#include "plugin/plugin.h"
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

HostServices::HostServices(const CommandLine& line) : services_(SettingsFor(line)) {
    platform::Install(&services_);
    plugin::moduleInstance = &moduleToken;
    // A fixed seed unless one is given: the same scene gives the same file.
    support::VoxelRandom().Seed(line.seed.value_or(support::RandomSource::kDefaultSeed));
}

HostServices::~HostServices() {
    services_.EndStatusLine();
    platform::Install(nullptr);
}

}  // namespace orvend
