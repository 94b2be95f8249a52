/*
 * Cleans up each group in place and judges the result from totals taken over the whole model.
 * Two-sided faces are duplicated first, then the group is counted, optionally welded and stripped
 * of collapsed faces, optionally cleaned of attributes, and counted again. The difference between
 * both totals decides whether the caller gets an empty string, an empty string after a warning, or
 * a reason not to write the model.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"
#include "support/support.h"

namespace modelfile {

namespace {

struct Totals {
    std::int32_t faces = 0;
    std::int32_t vertices = 0;
    std::int32_t attributes = 0;

    void Add(const geometry::GeometryGroup& group) {
        faces += group.faces.Count();
        vertices += group.vertices.Count();
        attributes += group.attributes.Count();
    }
};

// Also formats differences, so the counts are signed and may be negative.
std::string CountsText(std::int32_t faces, std::int32_t vertices, std::int32_t attributes) {
    return std::to_string(faces) + " faces, " + std::to_string(vertices) + " vertices, " +
           std::to_string(attributes) + " attributes";
}

}  // namespace

std::string PostProcessing(Model& model) {
    const support::ExportContext& context = model.Context();
    const bool weldVertices = context.options.weldVertices;
    const float weldDistance = context.options.weldDistance;
    const bool cleanAttributes = context.options.cleanVertexAttributes;
    host::ExportFeedback& feedback = context.Feedback();
    support::Timer passTimer(context.Log());
    support::Timer groupTimer(context.Log());
    support::Timer stepTimer(context.Log());
    Totals before;
    Totals after;
    WeldSurvey survey;
    // The sliver test of each face before the weld, which the weld reuses.
    std::vector<std::uint8_t> slivers;

    passTimer.Start();
    for (int i = 0; i < model.groups.Count(); ++i) {
        geometry::GeometryGroup& group = *model.groups.GroupAt(i);
        groupTimer.Start();

        // Always, and before counting: the totals include the copies.
        geometry::DuplicateTwoSidedFaces(group, model.materialTable);
        before.Add(group);
        if (weldVertices) {
            // Must run before the weld, while the faces are still those that went into the before
            // totals. It resizes slivers to this group's face count, so one vector serves every
            // group in turn.
            survey.Count(group, &slivers);
        }

        feedback.SetCursor(host::ExportFeedback::Cursor::Weld);
        if (weldVertices) {
            stepTimer.Start();
            // The flags in slivers go by face index, so no face may be added, removed or moved
            // between the survey and this call.
            geometry::WeldVertices(group, weldDistance, &slivers);
            geometry::RemoveCollapsedFaces(group);
            stepTimer.Stop();
            stepTimer.Report("\t\tWeldVertices()");
        }

        feedback.SetCursor(host::ExportFeedback::Cursor::Clean);
        if (cleanAttributes) {
            stepTimer.Start();
            geometry::CleanVertexAttributes(group);
            stepTimer.Stop();
            stepTimer.Report("\t\tCleanVertexAttributes()");
        }

        groupTimer.Stop();
        groupTimer.Report("\t\tPostProcessing()");
        after.Add(group);
    }
    passTimer.Stop();
    passTimer.Report("\t\tTotal PostProcessing()");

    // Writing the file comes next; the pass leaves this cursor for it.
    feedback.SetCursor(host::ExportFeedback::Cursor::Wait);

    // Without welding there is no results box and no check of lost faces, even when attributes
    // were cleaned.
    if (!weldVertices) {
        return std::string();
    }
    // The change is after minus before, so going from 100 faces to 60 reads as -40.
    const std::string text =
        CountsText(before.faces, before.vertices, before.attributes) + " -> " +
        CountsText(after.faces, after.vertices, after.attributes) + "\n(Change = " +
        CountsText(after.faces - before.faces, after.vertices - before.vertices,
                   after.attributes - before.attributes) +
        ")";
    feedback.ShowMessage(text.c_str(), "Results", host::ExportFeedback::Owner::None);

    // A model that welding takes apart is no success, whatever the totals
    // box said.
    const std::int32_t removed = before.faces - after.faces;
    // A model that had no faces to begin with is not reported as a welding failure. This test
    // precedes the next one because losing all faces would also pass as losing most.
    if (before.faces > 0 && after.faces == 0) {
        return "welding removed all " + std::to_string(before.faces) + " faces" +
               survey.CopiesText() + ", which leaves nothing to write; " +
               survey.Advice(weldDistance, after.faces);
    }
    // True when more faces went than stayed: of 10 faces, losing 5 compares 5 with 5 and stays
    // silent, while losing 6 compares 6 with 4 and warns. Reversed copies count on both sides, as
    // they were added before the first total.
    if (removed > before.faces - removed) {
        context.Warn("weld-removed-most-faces",
                     "welding removed " + std::to_string(removed) + " of " +
                         std::to_string(before.faces) + " faces" + survey.CopiesText() + " (" +
                         std::to_string(before.vertices) + " vertices -> " +
                         std::to_string(after.vertices) + "); " +
                         survey.Advice(weldDistance, after.faces));
    }
    return std::string();
}

}  // namespace modelfile
