// The model of one export and its file container: a QOB or ROB file holding
// the material list and the geometry list, each in a sized chunk, between the
// "BeginModel" and "EndModel" tags.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "materials/materials.h"
#include "format/byte_writer.h"
#include "format/object_header.h"
#include "format/stream_reader.h"
#include "scene/scene.h"

namespace modelfile {

// The model file version this exporter accepts.
extern const host::CStr modelVersion;  // "v0.0"

// The scene object of one export: the groups converted from the scene and the
// material table they refer to. It lives for one export.
class Model : public scene::SceneModel {
public:
    // context must outlive the model.
    explicit Model(const support::ExportContext& context);
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Converts the host's node tree into groups.
    virtual void ConvertScene(host::SceneNode* root);
    // Write the whole file. out must be a seekable binary stream at its start;
    // the writers move back in it to fill in sizes.
    virtual void WriteQOB(std::ostream& out);
    virtual void WriteROB(std::ostream& out);
    // Hands the model to the engine library; the exporter never does.
    virtual void HandToEngine();
    // Merges the materials and the first group's header of a model file into
    // this model, the group renamed to name. An incompatible start tag shows
    // the "Bad, Very Bad" box; a damaged file stops cleanly with a log line,
    // keeping what was merged before the damage. The debug log and message
    // boxes need a platform installed.
    //
    // The host binding orders the slots ConvertScene, WriteQOB, WriteROB,
    // HandToEngine, ReadModel, destructor.
    virtual void ReadModel(std::istream& in, const host::CStr& name);

    host::TimeValue ExportTime() const { return Context().time; }

    // Set by WriteQOB and WriteROB to the first reason the file does not
    // describe the model (a group past the 16-bit indices), else empty. The
    // file is then written to the end but must not be kept.
    std::string writeProblem;

protected:
    // What the group records need from this model, their problem going to
    // writeProblem, which it empties; levelMap for the records of a MAP file.
    geometry::RecordContext GroupRecordContext(bool levelMap = false);

private:
    enum class FileKind { Qob, Rob };
    void Write(std::ostream& out, FileKind kind);
};

// True when tag holds "BeginModel" (case kept) and, if its lower-case form
// has a "v", the text from that "v" on equals modelVersion.
bool IsCompatibleStartTag(const host::CStr& tag);

// The clean-up between conversion and writing, by the context's options.
// Welding that removes more than half of the faces is warned of
// ("weld-removed-most-faces") with advice; welding that removes every face
// returns why the model is not worth writing, with the same advice. Empty
// otherwise.
std::string PostProcessing(Model& model);

// What the post-processing pass learns of the groups before welding, to say
// what went wrong when welding takes most faces.
struct WeldSurvey {
    // Adds group's faces, bounds and the faces the sliver rule takes at the
    // group's size and at 10, 100, ... 1,000,000 times it. slivers, when
    // given, receives the rule's answer at the group's size for each face,
    // for the weld to reuse.
    void Count(const geometry::GeometryGroup& group, std::vector<std::uint8_t>* slivers = nullptr);
    // " (N of them the reversed copies ...)" when there are copies.
    std::string CopiesText() const;
    // The model's size and what to do: a weld distance that suits it, or,
    // when most faces went for being narrower than the sliver rule's fixed
    // width, the scale at which they would stay.
    std::string Advice(float weldDistance, long long facesAfter) const;

    long long faces = 0;
    // Of the faces, the reversed copies of faces with two-sided materials.
    long long twoSidedCopies = 0;
    long long narrowAt[7] = {};
    bool hasBounds = false;
    host::Point3 boundsMin;
    host::Point3 boundsMax;
};

// Warns ("many-render-batches") of each written group with more than one
// render batch for every 16 faces (and 32 batches at least), naming the
// voxel size and what makes the batches many.
void WarnOfManyBatches(const support::ExportContext& context, const scene::GroupList& groups);

// The group count, then one record per group in list order.
void WriteGroupList(const scene::GroupList& groups, std::ostream& out, geometry::RecordForm form,
                    const geometry::RecordContext& context);

}  // namespace modelfile
