// Scene files by kind: JSON scenes to their reader, everything else to the
// Open Asset Import Library, which runs in a child process under a time limit,
// on a thread with a deep stack.
#include "scenereaders/scenereaders.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <pthread.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenereaders/child_process.h"

namespace scenereaders {

namespace {

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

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

// The PLY reader takes a file with the extension "ply", and one of an
// extension no reader claims that starts as PLY files do.
bool ReachesPlyReader(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == "ply") return true;
    if (!extension.empty() && Assimp::Importer().IsExtensionSupported("." + extension)) {
        return false;
    }
    return true;  // CheckPlyHeader looks at the start itself
}

// The child's answer: the scene as a JSON scene, a NUL, the scene's notes,
// each ended by a line feed, and a tag; or the error and its tag. The tag is
// last, so that the scene's text needs no copy on either side. Neither the
// JSON text nor the notes (host texts and the path) hold a NUL.
constexpr char kSceneTag = 'S';
constexpr char kErrorTag = 'E';

std::string ImportForParent(const std::string& path, const ImportSettings& settings) {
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

}  // namespace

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

std::unique_ptr<MemoryScene> ReadImportedScene(const std::string& path,
                                               const ImportSettings& settings, std::string& error) {
    error.clear();
    if (!(settings.unitScale > 0.0f) || !std::isfinite(settings.unitScale)) {
        error = path + ": the unit scale must be a finite number above 0";
        return nullptr;
    }
    if (!(settings.timeLimitSeconds > 0.0) || !std::isfinite(settings.timeLimitSeconds)) {
        error = path + ": the import time limit must be a finite number of seconds above 0";
        return nullptr;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + ": is a folder, not a scene file";
        return nullptr;
    }
    if (ReachesPlyReader(path) && !CheckPlyHeader(path, error)) {
        return nullptr;
    }
    const ChildOutcome outcome = RunInChildProcess([&] { return ImportForParent(path, settings); },
                                                   settings.timeLimitSeconds);
    const char tag = outcome.answer.empty() ? '\0' : outcome.answer.back();
    if (outcome.end != ChildOutcome::End::kAnswered || (tag != kSceneTag && tag != kErrorTag)) {
        std::string why = DescribeChildEnd(outcome, settings.timeLimitSeconds);
        if (why.empty()) why = "its answer was cut short";
        error = path + ": the importer failed on this file (" + why + ")";
        return nullptr;
    }
    std::string_view text(outcome.answer.data(), outcome.answer.size() - 1);
    if (tag == kErrorTag) {
        error = std::string(text);
        return nullptr;
    }
    const std::size_t jsonEnd = text.rfind('\0');
    if (jsonEnd == std::string_view::npos) {
        error = path + ": the importer failed on this file (its answer was cut short)";
        return nullptr;
    }
    std::vector<std::string> notes;
    for (std::size_t at = jsonEnd + 1; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        notes.emplace_back(text.substr(at, end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    text = text.substr(0, jsonEnd);
    std::unique_ptr<MemoryScene> scene = ParseJsonScene(text, path, error);
    if (scene) {
        scene->notes = std::move(notes);
    }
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

bool IsJsonScenePath(const std::string& path) { return LowerExtension(path) == "json"; }

std::unique_ptr<MemoryScene> ReadScene(const std::string& path, const ImportSettings& settings,
                                       std::string& error) {
    if (IsJsonScenePath(path)) {
        return ReadJsonScene(path, error);
    }
    return ReadImportedScene(path, settings, error);
}

}  // namespace scenereaders
