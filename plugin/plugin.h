// The plug-in frame: the process-wide values of an export, the module's
// string table, the exporter object the host creates, and the export command.
#pragma once

#include <string>

#include "host/host.h"
#include "options/options.h"
#include "platform/platform.h"
#include "support/support.h"

namespace modelfile {
class Model;
}

namespace plugin {

// The plug-in module; set by the library entry point (or by a front end that
// runs the export without a library).
extern platform::ModuleHandle moduleInstance;
// Set at the start of each export and left set afterwards; not owned.
extern host::HostInterface* hostInterface;
// The scene time of the export, taken once at its start.
extern host::TimeValue exportTime;
// The model being exported; null outside RunExport.
extern modelfile::Model* currentModel;

// String-table entry id of the module, in one shared 256-character buffer
// that the next call overwrites; null without a module or entry.
const char* LoadResourceString(unsigned id);

// What an export came to. The host only ever sees 1 from the export
// operation; front ends use this to set their exit status.
struct ExportOutcome {
    enum class Status {
        Written,    // the file is complete at its path
        Cancelled,  // the options dialog was cancelled
        Failed,     // nothing usable was written
    };
    Status status = Status::Failed;
    // What failed, naming the file, for Failed.
    std::string message;
    // Whether the user was already told (an error box was shown).
    bool reported = false;
};

// The host's scene-export interface, in its slot order.
class SceneExport {
public:
    virtual ~SceneExport() = default;                          // 0
    virtual int ExtensionCount() = 0;                          // 1
    virtual const char* Extension(int i) = 0;                  // 2
    virtual const char* LongDescription() = 0;                 // 3
    virtual const char* ShortDescription() = 0;                // 4
    virtual const char* AuthorName() = 0;                      // 5
    virtual const char* CopyrightMessage() = 0;                // 6
    virtual const char* OtherMessage1() = 0;                   // 7
    virtual const char* OtherMessage2() = 0;                   // 8
    virtual unsigned int Version() = 0;                        // 9
    virtual void ShowAbout(platform::WindowHandle owner) = 0;  // 10
    // 11: always 1.
    virtual int DoExport(const char* fileName, void* exportInterface,
                         host::HostInterface* host, int suppressPrompts) = 0;
};

// The exporter object: answers the host's queries and runs one export per
// call. It keeps nothing between exports but its registry root.
class OrvendMapExport : public SceneExport {
public:
    OrvendMapExport();
    ~OrvendMapExport() override;

    int ExtensionCount() override;
    const char* Extension(int i) override;
    const char* LongDescription() override;
    const char* ShortDescription() override;
    const char* AuthorName() override;
    const char* CopyrightMessage() override;
    const char* OtherMessage1() override;
    const char* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(platform::WindowHandle owner) override;
    int DoExport(const char* fileName, void* exportInterface, host::HostInterface* host,
                 int suppressPrompts) override;

    // The export operation with its outcome: options loaded, log opened, path
    // fixed, RunExport, the success box, options stored.
    ExportOutcome Export(const char* fileName, host::HostInterface* host);

    // The debug log's file, "ExportDebug.txt" in the current folder unless a
    // front end chooses another.
    void SetLogFileName(const std::string& name) { logFileName_ = name; }

private:
    options::RegistryStore registry_;
    std::string logFileName_ = "ExportDebug.txt";
};

// The output path as the export uses it: letters lowered where the file
// system ignores case, ".map" appended when there is no extension.
support::FilePath FixOutputPath(const char* fileName);

// Creates the model, shows the options dialog, loads the catalog, converts
// the scene, post-processes and writes the file at path (whole or not at all).
ExportOutcome RunExport(const support::FilePath& path, host::SceneNode* root,
                        host::TimeValue time);

}  // namespace plugin
