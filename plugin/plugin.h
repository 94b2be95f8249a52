// The plug-in frame: the library's module handle, the module's string table,
// the exporter object the host creates, and the library's exports. The export
// itself runs in exportrun/.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "exportrun/exportrun.h"
#include "host/host.h"
#include "options/options.h"
#include "platform/platform.h"
#include "support/support.h"

namespace plugin {

// The plug-in module; set by the library entry point.
extern platform::ModuleHandle moduleInstance;

// String-table entry id of the module, in one shared 256-character buffer
// that the next call overwrites; null without a module or entry.
const char* LoadResourceString(unsigned id);

using exportrun::ExportOutcome;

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
    virtual int DoExport(const char* fileName, void* exportInterface, host::HostInterface* host,
                         int suppressPrompts) = 0;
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

    // The export operation with its outcome (exportrun::Export with the model
    // job), into the plug-in's process-wide debug log.
    ExportOutcome Export(const char* fileName, host::HostInterface* host);

protected:
    // The module, the log file ("ExportDebug.txt" in the current folder) and
    // the voxel sampling, which the plug-in keeps across exports.
    exportrun::RunSettings settings_;

private:
    options::RegistryStore registry_;
};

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
    virtual int IsPublic() = 0;  // 0
    // A new exporter, or null when memory runs out; the flag is ignored.
    virtual SceneExport* Create(int loading) = 0;  // 1
    virtual int Query2(void* argument) = 0;        // 2
    virtual int Query3(void* argument) = 0;        // 3
    virtual const char* ClassName() = 0;           // 4
    virtual std::uint32_t SuperClassId() = 0;      // 5
    virtual host::ClassId ClassIdentifier() = 0;   // 6
    virtual const char* Category() = 0;            // 7
    virtual int Query8(void* argument) = 0;        // 8
    virtual int Query9() = 0;                      // 9
    virtual void Notify10(void* argument) = 0;     // 10
    virtual void Notify11(void* argument) = 0;     // 11
    virtual int Query12() = 0;                     // 12
    virtual int Query13(void* argument) = 0;       // 13
    virtual int Query14(void* argument) = 0;       // 14

protected:
    ~ClassDescriptor() = default;
};

// The library's one descriptor (plug-in library only).
ClassDescriptor& TheClassDescriptor();

}  // namespace plugin

// The library's exports, by name and by ordinals 1 to 4 (plug-in library
// only; the host finds them with GetProcAddress).
extern "C" {
const char* LibDescription();                  // 1: string-table entry 40232
int LibNumberClasses();                        // 2: 1
plugin::ClassDescriptor* LibClassDesc(int i);  // 3: the descriptor for 0, else null
std::uint32_t LibVersion();                    // 4: kPluginInterfaceVersion
}
