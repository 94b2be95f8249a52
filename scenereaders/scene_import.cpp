// The import through the Open Asset Import Library, in this process: on a
// thread with a deep stack, in the child that ReadImportedScene starts.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <pthread.h>

#include <cmath>
#include <exception>
#include <new>
#include <string>

#include "scenereaders/importer.h"
#include "scenereaders/scenereaders.h"

namespace scenereaders {

namespace {

// The importer reads node trees, and frees its scene, by recursion: a file
// nested some 20,000 levels deep would overflow a main thread's 8 MiB stack.
// Its work runs on a thread whose stack holds about two million levels; the
// memory is only reserved, and taken as the depth needs it.
constexpr std::size_t kImportStackBytes = std::size_t(1) << 30;

template <typename Work>
void RunOnImportStack(Work& work) {
    pthread_attr_t attributes;
    pthread_t thread;
    const bool made = pthread_attr_init(&attributes) == 0 &&
                      pthread_attr_setstacksize(&attributes, kImportStackBytes) == 0 &&
                      pthread_create(
                          &thread, &attributes,
                          [](void* w) -> void* {
                              (*static_cast<Work*>(w))();
                              return nullptr;
                          },
                          &work) == 0;
    pthread_attr_destroy(&attributes);
    if (made) {
        pthread_join(thread, nullptr);
    } else {
        work();  // no thread to be had: as deep as this stack goes
    }
}

std::unique_ptr<MemoryScene> ImportOnThisThread(const std::string& path,
                                                const ImportSettings& settings,
                                                std::string& error) {
    try {
        Assimp::Importer importer;
        // Pivots folded into the node transforms, not extra nodes.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                    aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        unsigned int steps =
            aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure;
        if (settings.joinIdenticalVertices) {
            steps |= aiProcess_JoinIdenticalVertices;
        }
        const aiScene* imported = importer.ReadFile(path, steps);
        if (imported == nullptr) {
            error = path + ": " + importer.GetErrorString();
            return nullptr;
        }
        const ImportedFormat format =
            LowerExtension(path) == "fbx" ? ImportedFormat::kFbx : ImportedFormat::kOther;
        return ConvertImportedScene(*imported, settings, format, path, error);
    } catch (const std::bad_alloc&) {
        error = path + ": out of memory";
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    }
    return nullptr;
}

}  // namespace

bool ImporterReadsExtension(const std::string& extension) {
    return Assimp::Importer().IsExtensionSupported(extension);
}

std::string ImportAnswerForParent(const std::string& path, const ImportSettings& settings) {
    std::string error;
    const std::unique_ptr<MemoryScene> scene = ReadImportedSceneHere(path, settings, error);
    std::string answer;
    if (scene && WriteJsonScene(*scene, answer, error)) {
        answer.push_back(kSceneTag);
        return answer;
    }
    if (scene) error = path + ": " + error;
    error.push_back(kErrorTag);
    return error;
}

std::unique_ptr<MemoryScene> ReadImportedSceneHere(const std::string& path,
                                                   const ImportSettings& settings,
                                                   std::string& error) {
    error.clear();
    if (!(settings.unitScale > 0.0f) || !std::isfinite(settings.unitScale)) {
        error = path + ": the unit scale must be a finite number above 0";
        return nullptr;
    }
    std::unique_ptr<MemoryScene> scene;
    auto work = [&] { scene = ImportOnThisThread(path, settings, error); };
    RunOnImportStack(work);
    return scene;
}

}  // namespace scenereaders
