// The OBJ reader against the import route: for each file, the scene both
// give must be one (the same JSON scene, the same notes), and the reader must
// read it itself, hand it over, or fail where the importer fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scenereaders/obj_file.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::ImportSettings;
using scenereaders::MemoryScene;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string SceneText(const MemoryScene& scene) {
    std::string text;
    std::string error;
    EXPECT_TRUE(scenereaders::WriteJsonScene(scene, text, error)) << error;
    for (const std::string& note : scene.notes) text += "\nnote: " + note;
    return text;
}

struct ObjCase {
    const char* what;
    const char* obj;
    const char* mtl;  // written as m.mtl beside the OBJ file, when given
};

// A triangle, a convex and a concave quad, and a concave hexagon whose ears
// the importer clips: every cut of theirs decides which corners the faces
// get.
const char* const kShapes =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.2 0\nv 2 0 0\nv 2 2 0\nv 1 0.5 0\n"
    "v 0 2 0\nvn 0 0 1\nvn 0 0.6 0.8\nvt 0 0\nvt 1 0\nvt 1 1\n";

const ObjCase kReadHere[] = {
    {"shapes", "o A\n%S f 1 2 3\nf 1 2 3 4\nf 1 2 5 4\nf 1 6 7 8 9 4\n", nullptr},
    {"corner forms",
     "%S o A\nf 1/1/1 2/2/2 3/3/1\nf 1//2 2//2 4//1\nf 1/3 2/2 3/1\nf -3/-1 -2/-2 -1/-3\n",
     nullptr},
    {"lists of other lengths and out of range",
     "%S o A\nf 1/1/1 2 3/2\nf 2/9/1 3/1/1 4/1/1\no B\nf 1/1/1 2/1/7 3/1/1\n", nullptr},
    {"materials, meshes and objects",
     "mtllib m.mtl\n%S f 1 2 3\nusemtl Red\nf 1 3 4\ng side\nusemtl Blue\nf 2 3 4\n"
     "usemtl Lost\nf 1 2 4\no A\nusemtl Red\nf 1 2 3\ng side\ng \nf 3 4 1\no A\nf 4 1 2\n"
     "o defaultobject\nusemtl Blue\nf 1 2 3\n",
     "newmtl Red\nKa 0.1 0.2 0.3\nKd 1\nKs 0.5 0.5 0.5\nNs 96.1\nmap_Kd -clamp on "
     "-s 1 1 1 maps\\red wall.png \n  newmtl Blue\nKd .2 .3 .4\nillum 2\nd 0.5\nmap_bump b.png\n"},
    {"library after the faces", "o A\n%S f 1 2 3\nmtllib m.mtl\nf 2 3 4\n",
     "newmtl One\nKd 0.1 0.1 0.1\nnewmtl Two\nKd 0.2 0.2 0.2\n"},
    {"points and lines left out", "%S o W\nf 1 2 3\nl 1 2 3 4\np 5 6\no Only\nl 1 2\n", nullptr},
    {"numbers the importer's way",
     "v 0.1 -0 1e-3\nv 1,5 2.e1 -.25\nv +3 0.1234567890123456789 7E+2\nv 0.3 0.3 0.3\n"
     "vt -0 0\nvt 0 0\nf 1/1 2/2 3/1\nf 1/2 3/1 4\n",
     nullptr},
    {"lines ended by CR alone",
     "o A\rv 0 0 0\rv 1 0 0\rv 0 1 0\rvt 0 0\rf 1/1 2/1 3/1\r%S f 4 5 6\n", nullptr},
    {"text the importer skips",
     "# c\r\n  f 9 9 9\r\nvp 1 2\r\ns 1\r\ncstype bspline\r\n"
     "f 9 9 9\r\nend\r\n%S mg 1\r\nf 1 2 3\r\nf 1 3 4",
     nullptr},
};

// Writes the case (%S stands for the shapes' vertices) and reads it both ways.
void ExpectSameScene(const ObjCase& c, bool readHere) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string obj = c.obj;
    const std::size_t mark = obj.find("%S ");
    if (mark != std::string::npos) obj.replace(mark, 3, kShapes);
    WriteFile(dir.File("model.obj"), obj);
    if (c.mtl) WriteFile(dir.File("m.mtl"), c.mtl);
    std::string error;
    std::string handOver;
    ImportSettings settings;
    const auto own = scenereaders::ReadObjScene(dir.File("model.obj"), settings, error, handOver);
    EXPECT_EQ(own != nullptr, readHere) << error << handOver;
    // The import route in its child: the importer crashes on some of these.
    ImportSettings importer = settings;
    importer.objThroughImporter = true;
    const auto imported = scenereaders::ReadImportedScene(dir.File("model.obj"), importer, error);
    ASSERT_NE(imported, nullptr) << error;
    if (own) {
        EXPECT_EQ(SceneText(*own), SceneText(*imported));
    }
    // Through ReadImportedScene, whichever reader takes it.
    const auto either = scenereaders::ReadImportedScene(dir.File("model.obj"), settings, error);
    ASSERT_NE(either, nullptr) << error;
    EXPECT_EQ(SceneText(*either), SceneText(*imported));
}

TEST(ObjSceneReader, GivesTheImportRoutesScene) {
    for (const ObjCase& c : kReadHere) ExpectSameScene(c, true);
}

TEST(ObjSceneReader, HandsOverWhatItDoesNotReadAsTheImporterDoes) {
    const ObjCase cases[] = {
        {"homogeneous vertex", "v 0 0 0 1\nv 1 0 0 2\nv 0 1 0 1\nf 1 2 3\n", nullptr},
        {"continued line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n3\n", nullptr},
        {"library not found", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", nullptr},
        {"a number past 18 digits", "v 0 0 99999999999999999999\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         nullptr},
        {"a comment after numbers", "v 0 0 0 # here\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", nullptr},
    };
    for (const ObjCase& c : cases) ExpectSameScene(c, false);
}

TEST(ObjSceneReader, FailsWhereTheImporterFailsAndSaysTheLine) {
    const struct {
        const char* obj;
        const char* message;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 0 1 2\n", "line 3: face index 0: OBJ indices count from 1"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 3\nf 1 2 7\n",
         "line 6: vertex index 7 is out of range (3 vertices)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.File("bad.obj"), c.obj);
        std::string error;
        std::string handOver;
        EXPECT_EQ(scenereaders::ReadObjScene(dir.File("bad.obj"), {}, error, handOver), nullptr);
        EXPECT_EQ(error, dir.File("bad.obj") + ": " + c.message);
        ImportSettings importer;
        importer.objThroughImporter = true;
        EXPECT_EQ(scenereaders::ReadImportedScene(dir.File("bad.obj"), importer, error), nullptr);
    }
}

// A FIFO (an OBJ file or its library) is no file to read here: it goes the
// import route at once, where the time limit holds, instead of holding the
// reader on its open.
TEST(ObjSceneReader, HandsOverAFifoWithoutWaitingOnIt) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("waits.obj").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.File("waits.mtl").c_str(), 0600), 0);
    WriteFile(dir.File("t.obj"), "mtllib waits.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    for (const char* name : {"waits.obj", "t.obj"}) {
        std::string error;
        std::string handOver;
        EXPECT_EQ(scenereaders::ReadObjScene(dir.File(name), {}, error, handOver), nullptr);
        EXPECT_EQ(error, "");
        EXPECT_NE(handOver, "") << name;
    }
}

// The import route stays at hand: by setting, it reads an OBJ file the
// reader would read (the same scene).
TEST(ObjSceneReader, ImportRouteByRequest) {
    TempDir dir;
    WriteFile(dir.File("t.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ImportSettings settings;
    settings.upAxis = ImportSettings::UpAxis::kZ;
    settings.unitScale = 2.5f;
    std::string error;
    const auto own = scenereaders::ReadImportedScene(dir.File("t.obj"), settings, error);
    ASSERT_NE(own, nullptr) << error;
    settings.objThroughImporter = true;
    const auto imported = scenereaders::ReadImportedScene(dir.File("t.obj"), settings, error);
    ASSERT_NE(imported, nullptr) << error;
    EXPECT_EQ(SceneText(*own), SceneText(*imported));
}

}  // namespace

namespace {

// A large file is read on threads, a stretch of lines each; any file read
// that way gives the model, and so the scene, of the reading in one pass.
// Checked with every file read on threads: the cases above, the
// repository's OBJ files and those named in ORVEND_TEST_OBJ_FILES (split at
// ':'), where real files can be given.
std::string ObjTextScene(const std::string& path, std::size_t threadsFrom) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    try {
        scenereaders::obj::Model model;
        scenereaders::obj::ParseObjText(text, path, model, threadsFrom);
        return SceneText(*scenereaders::obj::BuildObjScene(model, path, {}));
    } catch (const scenereaders::obj::HandOver& h) {
        return "handed over: " + h.what;
    } catch (const scenereaders::obj::Fault& f) {
        return "fault: " + f.what;
    }
}

TEST(ObjSceneReader, ReadsOnThreadsAsInOnePass) {
    std::vector<std::string> files;
    TempDir dir;
    int n = 0;
    for (const ObjCase& c : kReadHere) {
        std::string obj = c.obj;
        const std::size_t mark = obj.find("%S ");
        if (mark != std::string::npos) obj.replace(mark, 3, kShapes);
        // Points after the faces that use them, and negative indices, cross
        // the stretches.
        obj += "o Late\nf 1 2 3\nf -1 -2 -3\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf -1/1 -2/2 -3/3\n";
        files.push_back(dir.File("case" + std::to_string(n++) + ".obj"));
        WriteFile(files.back(), obj);
        if (c.mtl) WriteFile(dir.File("m.mtl"), c.mtl);
    }
    for (const char* name : {"pyramid-y.obj", "pyramid-z.obj", "wire.obj", "cloud.obj"}) {
        files.push_back(testing_support::SourcePath("tests/data/imported/") + name);
    }
    if (const char* more = std::getenv("ORVEND_TEST_OBJ_FILES")) {
        std::stringstream list(more);
        for (std::string file; std::getline(list, file, ':');) {
            if (!file.empty()) files.push_back(file);
        }
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ObjTextScene(file, 0), ObjTextScene(file, SIZE_MAX));
    }
}

}  // namespace
