// The settings store on any file. A file it cannot use is never written; a
// file it can use takes a new value, and the file it writes then reads back
// with that value byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/posix/posix.h"

namespace {

const char* const kKeyPath = "Software\\Orvend\\Varnock\\Exporter";

// A folder of its own in memory; the store writes beside its file.
const std::string& StorePath() {
    static const std::string path = [] {
        const std::string folder = "/dev/shm/orvend-settings-fuzz-" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
        return folder + "/settings.reg";
    }();
    return path;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = StorePath();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    platform::posix::SettingsStore store(path, fuzzing::NullStream());
    platform::RegistryKey key = nullptr;
    const unsigned access = platform::kQueryValue | platform::kSetValue;
    if (!store.Usable()) {
        if (store.CreateKey(platform::RegistryRoot::LocalMachine, kKeyPath, "", access, &key) ||
            Contents(path) != bytes) {
            fuzzing::Fail("a store that cannot be used was opened or written");
        }
        return 0;
    }

    if (!store.CreateKey(platform::RegistryRoot::LocalMachine, kKeyPath, "", access, &key)) {
        fuzzing::Fail("a usable store refused its key");
    }
    // Any bytes as a text value: the store must keep them exactly.
    const std::vector<unsigned char> value(data + size / 2, data + size);
    if (!store.SetValue(key, "Fuzz Value", platform::RegistryType::String, value.data(),
                        static_cast<std::uint32_t>(value.size()))) {
        fuzzing::Fail("a usable store refused a value");
    }
    store.CloseKey(key);

    platform::posix::SettingsStore reread(path, fuzzing::NullStream());
    if (!reread.Usable() || !reread.CreateKey(platform::RegistryRoot::LocalMachine, kKeyPath, "",
                                              platform::kQueryValue, &key)) {
        fuzzing::Fail("the store's own file does not read back:\n" + Contents(path));
    }
    std::vector<unsigned char> back(value.size() + 1);
    std::uint32_t backSize = static_cast<std::uint32_t>(back.size());
    platform::RegistryType type{};
    if (!reread.QueryValue(key, "fuzz value", &type, back.data(), &backSize) ||
        type != platform::RegistryType::String || backSize != value.size() ||
        !std::equal(value.begin(), value.end(), back.begin())) {
        fuzzing::Fail("the value did not read back as written");
    }
    return 0;
}
