// The settings store: loading stores of 10,000, 50,000 and 200,000 keys, and
// one export's worth of changed options on such a store, stored once at the
// end of the run. items_per_second counts keys, so time per key can be
// compared across sizes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/posix/posix.h"

namespace {

constexpr const char* kExporter = "Software\\Orvend\\Varnock\\Exporter";

// Keys of other programs below a hundred vendors, each key with a text and a
// dword, in the order a registry export lists them; the exporter's key last.
std::string StoreText(int keys) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    int vendor = -1;
    for (int i = 0; i < keys; ++i) {
        if (i % (keys / 100) == 0) {
            ++vendor;
            text += "[HKEY_LOCAL_MACHINE\\Software\\Vendor " + std::to_string(vendor) + "]\r\n\r\n";
        }
        text += "[HKEY_LOCAL_MACHINE\\Software\\Vendor " + std::to_string(vendor) + "\\Product " +
                std::to_string(i) + "]\r\n";
        text +=
            "\"Install Folder\"=\"C:\\\\Program Files\\\\Product " + std::to_string(i) + "\"\r\n";
        char dword[48];
        std::snprintf(dword, sizeof dword, "\"Version\"=dword:%08x\r\n\r\n",
                      static_cast<unsigned>(i));
        text += dword;
    }
    text += std::string("[HKEY_LOCAL_MACHINE\\") + kExporter +
            "]\r\n\"Weld Vertices?\"=\"FALSE\"\r\n\r\n";
    return text;
}

// A folder of the benchmark's own, removed when the program ends.
class BenchFolder {
public:
    BenchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/orvend-settings-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The text of a store of keys keys, made once per size.
const std::string& Text(int keys) {
    static std::map<int, std::string> texts;
    std::string& text = texts[keys];
    if (text.empty()) {
        text = StoreText(keys);
    }
    return text;
}

std::string WriteStore(const std::string& name, int keys) {
    static BenchFolder folder;
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Text(keys);
    return path;
}

void BM_SettingsLoad(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string path = WriteStore("load-" + std::to_string(keys) + ".reg", keys);
    std::ostringstream diagnostics;
    for (auto _ : state) {
        platform::posix::SettingsStore store(path, diagnostics);
        if (!store.Usable()) {
            state.SkipWithError("the store did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * keys);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Text(keys).size()));
}
BENCHMARK(BM_SettingsLoad)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The options of one export, each changed, as the run stores them at its end.
const char* const kValueNames[] = {
    "Welding Distance",
    "T-Vertex Distance",
    "Weld Vertices?",
    "Remove t-vertices?",
    "Snap Distance",
    "Lighting Multiplier",
    "Geometry Voxel Size",
    "Snap To Grid?",
    "Clean vertex attributes?",
    "Export Coordinates",
    "Export Texture Coordinates",
    "CXP Filename",
};

// A run over the store: loaded, an export's twelve options changed, the
// changes stored once when the run ends.
void BM_SettingsRunOfChanges(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string path = WriteStore("run-" + std::to_string(keys) + ".reg", keys);
    std::ostringstream diagnostics;
    std::uint64_t run = 0;
    for (auto _ : state) {
        platform::posix::SettingsStore store(path, diagnostics,
                                             platform::posix::SettingsStore::Saving::AtFlush);
        for (const char* name : kValueNames) {
            platform::RegistryKey key = nullptr;
            if (!store.CreateKey(platform::RegistryRoot::LocalMachine, kExporter, "",
                                 platform::kSetValue, &key)) {
                state.SkipWithError("the key did not open");
                return;
            }
            const std::string value = run % 2 == 0 ? "TRUE" : "FALSE";
            store.SetValue(key, name, platform::RegistryType::String, value.c_str(),
                           static_cast<std::uint32_t>(value.size() + 1));
            store.CloseKey(key);
        }
        if (!store.Flush()) {
            state.SkipWithError("the store was not written");
            return;
        }
        ++run;
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_SettingsRunOfChanges)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
