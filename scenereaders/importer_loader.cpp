// The importer's services from the importer module, loaded the first time an
// interchange file is read: a program that reads JSON scenes only never loads
// the import library and its codecs, which take longer to load than such a
// program takes to run. The module lies beside the program's executable in
// the build tree, and in the private library folder of an installed program
// (ORVEND_IMPORTER_DIR, relative to the executable's folder).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "scenereaders/importer.h"
#include "scenereaders/scenereaders.h"

namespace scenereaders {

namespace {

// The module's entry points take C types only (importer_module.cpp).
using ReadsExtension = bool (*)(const char*);
using AnswerSink = void (*)(void*, const char*, std::size_t);
using Answer = void (*)(const char*, const ImportSettings*, AnswerSink, void*);

static_assert(std::is_trivially_copyable_v<ImportSettings> &&
                  std::is_standard_layout_v<ImportSettings>,
              "the settings cross to the module as plain bytes");

constexpr const char* kModuleName = "liborvend_importer.so";

struct Module {
    ReadsExtension readsExtension = nullptr;
    Answer answer = nullptr;
    std::string error;  // why there is none
};

#ifndef ORVEND_IMPORTER_DIR
#define ORVEND_IMPORTER_DIR "../lib/orvend"
#endif

// Where the module may be, in the order tried: beside the executable, then
// in the installed program's library folder.
std::vector<std::string> ModulePaths() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {kModuleName};
    }
    const std::string executable(self, static_cast<std::size_t>(length));
    const std::string folder = executable.substr(0, executable.find_last_of('/') + 1);
    return {folder + kModuleName, folder + ORVEND_IMPORTER_DIR "/" + kModuleName};
}

// Loaded once and kept: the scenes it makes point into its code.
const Module& TheModule() {
    static const Module module = [] {
        Module m;
        void* handle = nullptr;
        std::string path;
        std::string firstError;
        for (const std::string& candidate : ModulePaths()) {
            path = candidate;
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr) {
                break;
            }
            // The first failure names the place a build puts the module; a
            // module that is there but cannot load says why.
            const char* why = dlerror();
            if (firstError.empty() || access(path.c_str(), F_OK) == 0) {
                firstError = why != nullptr ? why : path;
            }
        }
        if (handle == nullptr) {
            m.error = "the importer cannot be loaded: " + firstError;
            return m;
        }
        m.readsExtension =
            reinterpret_cast<ReadsExtension>(dlsym(handle, "OrvendImporterAcceptsExtension"));
        m.answer = reinterpret_cast<Answer>(dlsym(handle, "OrvendImporterImport"));
        if (m.readsExtension == nullptr || m.answer == nullptr) {
            m.error = "the importer cannot be loaded: " + path + " lacks its entry points";
            m.readsExtension = nullptr;
            m.answer = nullptr;
        }
        return m;
    }();
    return module;
}

}  // namespace

bool ImporterReadsExtension(const std::string& extension) {
    const Module& module = TheModule();
    return module.readsExtension != nullptr && module.readsExtension(extension.c_str());
}

std::string ImportAnswerForParent(const std::string& path, const ImportSettings& settings) {
    const Module& module = TheModule();
    if (module.answer == nullptr) {
        return path + ": " + module.error + kErrorTag;
    }
    // No exception may leave the sink through the module's frames.
    struct Received {
        std::string answer;
        bool complete = true;
    } received;
    module.answer(
        path.c_str(), &settings,
        [](void* context, const char* bytes, std::size_t size) {
            auto* into = static_cast<Received*>(context);
            try {
                into->answer.assign(bytes, size);
            } catch (const std::bad_alloc&) {
                into->complete = false;
            }
        },
        &received);
    if (!received.complete) {
        return path + ": out of memory" + kErrorTag;
    }
    return std::move(received.answer);
}

std::unique_ptr<MemoryScene> ReadImportedSceneHere(const std::string& path,
                                                   const ImportSettings& settings,
                                                   std::string& error) {
    error.clear();
    const std::string answer = ImportAnswerForParent(path, settings);
    const char tag = answer.empty() ? '\0' : answer.back();
    const std::string_view text(answer.data(), answer.empty() ? 0 : answer.size() - 1);
    if (tag != kSceneTag) {
        error = std::string(text);
        return nullptr;
    }
    return ParseJsonScene(text, path, error);
}

}  // namespace scenereaders
