#include <exception>

#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace plugin {

namespace {
const char* const kSuccessText = "Scene exported successfully.\n";
const char* const kCaption = "Text Scene Export";
}  // namespace

OrvendMapExport::OrvendMapExport() = default;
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
const char* OrvendMapExport::ShortDescription() { return LoadResourceString(IDS_SHORT_DESCRIPTION); }
const char* OrvendMapExport::AuthorName() { return LoadResourceString(IDS_AUTHOR); }
const char* OrvendMapExport::CopyrightMessage() { return LoadResourceString(IDS_LEGAL_NOTICE); }
const char* OrvendMapExport::OtherMessage1() { return ""; }
const char* OrvendMapExport::OtherMessage2() { return ""; }
unsigned int OrvendMapExport::Version() { return 100; }
void OrvendMapExport::ShowAbout(platform::WindowHandle /*owner*/) {}

int OrvendMapExport::DoExport(const char* fileName, void* /*exportInterface*/,
                              host::HostInterface* host, int /*suppressPrompts*/) {
    Export(fileName, host);
    return 1;
}

ExportOutcome OrvendMapExport::Export(const char* fileName, host::HostInterface* host) {
    try {
        options::LoadOptions(registry_);

        hostInterface = host;
        exportTime = host->CurrentTime();
        host::SceneNode* root = host->RootNode();

        support::DebugLog::Instance().Open(logFileName_.c_str());

        const support::FilePath path = FixOutputPath(fileName);
        ExportOutcome outcome = RunExport(path, root, exportTime);

        if (outcome.status == ExportOutcome::Status::Written) {
            platform::Current().ShowMessageBox(nullptr, kSuccessText, kCaption,
                                               platform::kMessageBoxOk);
        } else if (outcome.status == ExportOutcome::Status::Failed && !outcome.reported) {
            // A file that could not be written is never a silent success.
            platform::Current().ShowMessageBox(host->MainWindow(), outcome.message.c_str(),
                                               kCaption, platform::kMessageBoxIconError);
            outcome.reported = true;
        }

        options::SaveOptions(registry_);
        return outcome;
    } catch (const std::exception& error) {
        // Ends the export quietly, as the host expects, but leaves a trace.
        ExportOutcome outcome;
        outcome.message = std::string("Export failed: ") + error.what();
        support::LogLine(outcome.message);
        return outcome;
    }
}

}  // namespace plugin
