#include <new>

#include "platform/win32/win32_platform.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace plugin {

namespace {

// The exporter as the host gets it: every export first seeds the voxel
// placement, so that ORVEND_SEED makes each export of a host run repeatable.
class HostedMapExport final : public OrvendMapExport {
public:
    int DoExport(const char* fileName, void* exportInterface, host::HostInterface* host,
                 int suppressPrompts) override {
        platform::win32::SeedForExport(*settings_.random);
        return OrvendMapExport::DoExport(fileName, exportInterface, host, suppressPrompts);
    }
};

class OrvendClassDescriptor final : public ClassDescriptor {
public:
    int IsPublic() override { return 1; }
    SceneExport* Create(int /*loading*/) override {
        // No exception may cross into the host.
        try {
            return new HostedMapExport;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    int Query2(void* /*argument*/) override { return 0; }
    int Query3(void* /*argument*/) override { return 0; }
    const char* ClassName() override { return LoadResourceString(IDS_CLASS_NAME); }
    std::uint32_t SuperClassId() override { return kSceneExportSuperClassId; }
    host::ClassId ClassIdentifier() override { return kOrvendMapExportClassId; }
    const char* Category() override { return LoadResourceString(IDS_CATEGORY); }
    int Query8(void* /*argument*/) override { return 1; }
    int Query9() override { return 0; }
    void Notify10(void* /*argument*/) override {}
    void Notify11(void* /*argument*/) override {}
    int Query12() override { return 0; }
    int Query13(void* /*argument*/) override { return 0; }
    int Query14(void* /*argument*/) override { return 0; }
};

// Made with the library; its destructor is trivial, so the host may hold it
// to the very end of the unload.
OrvendClassDescriptor classDescriptor;

}  // namespace

ClassDescriptor& TheClassDescriptor() { return classDescriptor; }

}  // namespace plugin
