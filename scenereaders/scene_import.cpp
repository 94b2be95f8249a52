// The import through the Open Asset Import Library, in this process: on a
// thread with a deep stack, in the child that ReadImportedScene starts.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <pthread.h>

#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <vector>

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

// Meshes without faces: a point cloud's vertices, an empty STL solid. The
// importer's check refuses a scene that holds one, so they are taken out of
// the scene (and out of the nodes' mesh lists) before it runs.
struct FacelessMeshes {
    std::size_t meshes = 0;
    std::size_t vertices = 0;
};

FacelessMeshes RemoveFacelessMeshes(aiScene& scene) {
    FacelessMeshes removed;
    if (scene.mMeshes == nullptr || scene.mRootNode == nullptr) return removed;
    std::vector<unsigned> newIndex(scene.mNumMeshes);
    unsigned kept = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh* mesh = scene.mMeshes[m];
        if (mesh != nullptr && mesh->mNumFaces == 0) {
            ++removed.meshes;
            removed.vertices += mesh->mNumVertices;
            delete mesh;
            newIndex[m] = UINT_MAX;
            continue;
        }
        newIndex[m] = kept;
        scene.mMeshes[kept++] = mesh;
    }
    if (removed.meshes == 0) return removed;
    scene.mNumMeshes = kept;
    std::vector<aiNode*> stack = {scene.mRootNode};
    while (!stack.empty()) {
        aiNode* node = stack.back();
        stack.pop_back();
        if (node == nullptr) continue;
        unsigned left = 0;
        for (unsigned i = 0; node->mMeshes != nullptr && i < node->mNumMeshes; ++i) {
            const unsigned m = node->mMeshes[i];
            // An index out of range stays, for the importer's check to report.
            if (m >= newIndex.size() || newIndex[m] != UINT_MAX) {
                node->mMeshes[left++] = m < newIndex.size() ? newIndex[m] : m;
            }
        }
        node->mNumMeshes = left;
        for (unsigned i = 0; node->mChildren != nullptr && i < node->mNumChildren; ++i) {
            stack.push_back(node->mChildren[i]);
        }
    }
    return removed;
}

std::unique_ptr<MemoryScene> ImportOnThisThread(const std::string& path,
                                                const ImportSettings& settings,
                                                std::string& error) {
    try {
        Assimp::Importer importer;
        // Pivots folded into the node transforms, not extra nodes.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
        // No mesh made up for a skeleton or a scene without meshes: it is not
        // the artist's.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
        // Points and lines are kept apart from triangles, and left out (with
        // a note) when the scene is converted. Positions are joined there
        // too, by place, so the importer's own joining is not run.
        const unsigned int steps =
            aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure;
        // Read first, then checked and processed: meshes without faces would
        // fail the importer's check with a message about its data; they are
        // left out with a note, and a file of nothing else is told so.
        const aiScene* imported = importer.ReadFile(path, 0);
        FacelessMeshes faceless;
        if (imported != nullptr) {
            // The importer's scene is its own, not const: it lets its steps change it.
            faceless = RemoveFacelessMeshes(*const_cast<aiScene*>(imported));
            if (faceless.meshes > 0 && imported->mNumMeshes == 0) {
                error = path + ": " +
                        (faceless.vertices > 0
                             ? NoTrianglesMessage(faceless.vertices, 0, faceless.meshes)
                             : std::string("holds no triangles, only empty meshes"));
                return nullptr;
            }
            imported = importer.ApplyPostProcessing(steps);
        }
        if (imported == nullptr) {
            error = path + ": " + importer.GetErrorString();
            return nullptr;
        }
        std::unique_ptr<MemoryScene> scene =
            ConvertImportedScene(*imported, settings, ImportedFormatOf(path), path, error);
        if (scene && faceless.meshes > 0) {
            scene->notes.push_back(path + ": left out " + std::to_string(faceless.meshes) +
                                   (faceless.meshes == 1 ? " mesh" : " meshes") +
                                   " without faces (" + std::to_string(faceless.vertices) +
                                   (faceless.vertices == 1 ? " vertex" : " vertices") +
                                   "): only triangle faces are exported");
        }
        return scene;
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
        answer.push_back('\0');
        for (const std::string& note : scene->notes) {
            answer += note;
            answer.push_back('\n');
        }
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

ImportedFormat ImportedFormatOf(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == "fbx") return ImportedFormat::kFbx;
    if (extension == "dae" || extension == "zae") return ImportedFormat::kCollada;
    if (extension == "3ds" || extension == "prj") return ImportedFormat::kThreeDs;
    if (extension == "gltf" || extension == "glb") return ImportedFormat::kGltf;
    return ImportedFormat::kOther;
}

}  // namespace scenereaders
