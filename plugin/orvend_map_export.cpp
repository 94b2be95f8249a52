/*
 * Answers the host's questions about the exporter and hands each export to exportrun::Export,
 * together with this object's settings and registry. The log and the random source are function
 * statics, so all exporter objects share them and the random sequence runs on from one export to
 * the next.
 */
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace plugin {

namespace {

// The plug-in's debug log and voxel sampling live as long as the library.
support::DebugLog& PluginLog() {
    static support::DebugLog log(exportrun::PlatformLogServices());
    return log;
}

support::RandomSource& PluginRandom() {
    static support::RandomSource random;
    return random;
}

}  // namespace

// Set here because a derived exporter reseeds through settings_.random before it calls DoExport.
OrvendMapExport::OrvendMapExport() { settings_.random = &PluginRandom(); }
OrvendMapExport::~OrvendMapExport() = default;

int OrvendMapExport::ExtensionCount() { return 2; }

const char* OrvendMapExport::Extension(int i) {
    switch (i) {
        case 0: return "qob";
        case 1: return "rob";
        default: return "";
    }
}

const char* OrvendMapExport::LongDescription() { return LoadResourceString(IDS_LONG_DESCRIPTION); }
const char* OrvendMapExport::ShortDescription() {
    return LoadResourceString(IDS_SHORT_DESCRIPTION);
}
const char* OrvendMapExport::AuthorName() { return LoadResourceString(IDS_AUTHOR); }
const char* OrvendMapExport::CopyrightMessage() { return LoadResourceString(IDS_LEGAL_NOTICE); }
const char* OrvendMapExport::OtherMessage1() { return ""; }
const char* OrvendMapExport::OtherMessage2() { return ""; }
unsigned int OrvendMapExport::Version() { return 100; }
void OrvendMapExport::ShowAbout(platform::WindowHandle /*owner*/) {}

// The result is 1 whatever the outcome of Export, so the host cannot tell a failed or cancelled
// export from it.
int OrvendMapExport::DoExport(const char* fileName, void* /*exportInterface*/,
                              host::HostInterface* host, int /*suppressPrompts*/) {
    Export(fileName, host);
    return 1;
}

// The host is dereferenced and must not be null.
ExportOutcome OrvendMapExport::Export(const char* fileName, host::HostInterface* host) {
    settings_.module = moduleInstance;
    return exportrun::Export(fileName, *host, registry_, settings_, PluginLog(),
                             exportrun::ModelJob);
}

}  // namespace plugin
