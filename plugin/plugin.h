// The plug-in frame: the process-wide values of an export, the module's
// string table, the exporter object the host creates, and the export command.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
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

// Writes a file whole or not at all: write fills "<target>.partial", which
// replaces target through the platform only once complete, so a failure never
// leaves a partial file and keeps an earlier one. write returns what makes the
// content unusable (empty when nothing does). Returns the failure, naming
// target, or an empty text on success.
std::string WriteWholeFile(const std::string& target,
                           const std::function<std::string(std::ostream&)>& write);

// Creates the model, shows the options dialog, loads the catalog, converts
// the scene, post-processes and writes the file at path (whole or not at all).
ExportOutcome RunExport(const support::FilePath& path, host::SceneNode* root,
                        host::TimeValue time);

// --- The plug-in library -------------------------------------------------------

// The super class of scene exporters in the host.
constexpr std::uint32_t kSceneExportSuperClassId = 0xA20;
// The exporter's class in the host.
constexpr host::ClassId kOrvendMapExportClassId{0x12B50709, 0x1DC2636B};
// The version of the host's plug-in interface the library is built for.
constexpr std::uint32_t kPluginInterfaceVersion = 0x09C40500;

// The host's class-descriptor interface, in its slot order. The host never
// destroys a descriptor, so there is no destructor slot. The fixed answers of
// slots 2, 3 and 8 to 14 are the host's further queries and notifications;
// each takes one pointer-sized argument or none.
class ClassDescriptor {
public:
    virtual int IsPublic() = 0;                          // 0
    // A new exporter, or null when memory runs out; the flag is ignored.
    virtual SceneExport* Create(int loading) = 0;        // 1
    virtual int Query2(void* argument) = 0;              // 2
    virtual int Query3(void* argument) = 0;              // 3
    virtual const char* ClassName() = 0;                 // 4
    virtual std::uint32_t SuperClassId() = 0;            // 5
    virtual host::ClassId ClassIdentifier() = 0;         // 6
    virtual const char* Category() = 0;                  // 7
    virtual int Query8(void* argument) = 0;              // 8
    virtual int Query9() = 0;                            // 9
    virtual void Notify10(void* argument) = 0;           // 10
    virtual void Notify11(void* argument) = 0;           // 11
    virtual int Query12() = 0;                           // 12
    virtual int Query13(void* argument) = 0;             // 13
    virtual int Query14(void* argument) = 0;             // 14

protected:
    ~ClassDescriptor() = default;
};

// The library's one descriptor (plug-in library only).
ClassDescriptor& TheClassDescriptor();

}  // namespace plugin

// The library's exports, by name and by ordinals 1 to 4 (plug-in library
// only; the host finds them with GetProcAddress).
extern "C" {
const char* LibDescription();                    // 1: string-table entry 40232
int LibNumberClasses();                          // 2: 1
plugin::ClassDescriptor* LibClassDesc(int i);    // 3: the descriptor for 0, else null
std::uint32_t LibVersion();                      // 4: kPluginInterfaceVersion
}
