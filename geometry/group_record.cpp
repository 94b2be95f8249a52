#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "format/byte_buffer.h"
#include "format/byte_writer.h"
#include "format/model_format.h"
#include "format/object_header.h"
#include "support/support.h"

namespace geometry {

namespace {

// Indices inside group records are 16 bits wide.
constexpr long long kIndexLimit = format::kIndexLimit;
// A face's place in its batch shares its field with this "not there" mark.
constexpr std::uint16_t kNoPlace = format::kNoLink;
// Every corner is opaque; attributes keep no alpha of their own.
constexpr float kCornerAlpha = 1.0f;

// A QOB record's bytes gather in a buffer, which a ROB record keeps whole (it
// wraps the QOB record), or which goes on to a stream whenever a good piece
// has gathered, so that a record of megabytes never sits in memory whole.
struct RecordOut {
    static constexpr std::size_t kPassAt = std::size_t{1} << 17;

    format::ByteBuffer& buffer;
    std::ostream* stream = nullptr;

    void Pass() {
        if (stream != nullptr && buffer.Size() >= kPassAt) {
            buffer.WriteTo(*stream);
            buffer.Clear();
        }
    }

    // count items of itemSize bytes, item k stored by store(at, k), in runs
    // that each fill the buffer up to a piece and pass it on: a section of
    // megabytes goes out in pieces from one buffer of a fixed size, the room
    // checked once a run instead of at every field.
    template <typename Store>
    void AppendItems(std::size_t count, std::size_t itemSize, const Store& store) {
        std::size_t k = 0;
        while (k < count) {
            Pass();
            std::size_t run = count - k;
            if (stream != nullptr) {
                const std::size_t room = (kPassAt - buffer.Size() + itemSize - 1) / itemSize;
                run = std::min(run, room);
            }
            char* at = buffer.Append(run * itemSize);
            for (const std::size_t end = k + run; k < end; ++k, at += itemSize) {
                store(at, k);
            }
        }
        Pass();
    }
};

using format::ByteBuffer;

void StorePoint3(char* at, const host::Point3& p) {
    ByteBuffer::StoreFloat(at, p.x);
    ByteBuffer::StoreFloat(at + 4, p.y);
    ByteBuffer::StoreFloat(at + 8, p.z);
}

void StoreIndex(char* at, std::int32_t index) {
    ByteBuffer::StoreUInt16(at, static_cast<std::uint16_t>(index));
}

// Notes a count past its limit as the problem, unless one is noted already:
// the first names what broke the file.
void CheckLimit(const RecordContext& context, const GeometryGroup& group,
                const LimitBreach& breach) {
    if (breach.count <= breach.limit || context.problem == nullptr || !context.problem->empty()) {
        return;
    }
    *context.problem = LimitProblemText(group, breach, context);
}

void CheckPool(const RecordContext& context, const GeometryGroup& group, LimitBreach::Count what,
               long long count, bool fitsAsQob = false) {
    LimitBreach breach;
    breach.what = what;
    breach.count = count;
    breach.limit = kIndexLimit;
    breach.fitsAsQob = fitsAsQob;
    CheckLimit(context, group, breach);
}

void CheckBatch(const RecordContext& context, const GeometryGroup& group, LimitBreach::Count what,
                const RenderBatch& batch, long long count, long long limit) {
    LimitBreach breach;
    breach.what = what;
    breach.count = count;
    breach.limit = limit;
    breach.batch = &batch;
    CheckLimit(context, group, breach);
}

void WriteIndex(format::ByteBuffer& out, std::int32_t index) {
    format::WriteUInt16(out, static_cast<std::uint16_t>(index));
}

// Solves normal · p + d = 0 for d. With normal (0, 0, 1) and point (5, 5, 3) the result is -3, and
// any other point at z = 3 satisfies the same equation.
float PlaneDistance(const host::Point3& normal, const host::Point3& point) {
    return -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
}

// firstPlace holds -1 for every attribute of the group, and does again on
// return.
void WriteBatch(GeometryGroup& group, const RenderBatch& batch, std::int32_t ordinal,
                RecordOut& sink, const RecordContext& context,
                std::vector<std::int32_t>& firstPlace) {
    format::ByteBuffer& out = sink.buffer;
    format::WriteUInt32(out, static_cast<std::uint32_t>(batch.material));
    format::WriteUInt32(out, static_cast<std::uint32_t>(batch.faces.size()));
    const std::vector<std::int32_t>& faces = batch.faces;
    sink.AppendItems(faces.size(), 16, [&](char* at, std::size_t k) {
        const GroupFace& face = group.faces[faces[k]];
        StorePoint3(at, face.normal);
        ByteBuffer::StoreFloat(at + 12, PlaneDistance(face.normal, group.vertices[face.vertex[0]]));
    });
    sink.AppendItems(faces.size(), 6, [&](char* at, std::size_t k) {
        const GroupFace& face = group.faces[faces[k]];
        for (int c = 0; c < 3; ++c) {
            StoreIndex(at + 2 * c, face.vertex[c]);
        }
    });

    const std::vector<std::int32_t>& pairs = batch.cornerAttributes;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        std::int32_t& place = firstPlace[static_cast<std::size_t>(pairs[k])];
        if (place == -1) {
            place = static_cast<std::int32_t>(k);
        }
    }
    sink.AppendItems(faces.size(), 6, [&](char* at, std::size_t k) {
        GroupFace& face = group.faces[faces[k]];
        face.batchNumber = ordinal;
        for (int c = 0; c < 3; ++c) {
            // AddFaceToBatch listed every corner's pair, so the attribute is there.
            StoreIndex(at + 2 * c, firstPlace[static_cast<std::size_t>(face.attribute[c])]);
        }
    });
    for (std::int32_t a : pairs) {
        firstPlace[static_cast<std::size_t>(a)] = -1;
    }

    const long long pairCount = static_cast<long long>(pairs.size());
    CheckBatch(context, group, LimitBreach::Count::BatchPairs, batch, pairCount, kIndexLimit);
    format::WriteUInt32(out, static_cast<std::uint32_t>(pairCount));
    sink.AppendItems(pairs.size(), 12, [&](char* at, std::size_t k) {
        StorePoint3(at, group.attributes[pairs[k]].normal);
    });
    sink.AppendItems(pairs.size(), 8, [&](char* at, std::size_t k) {
        const VertexAttribute& attribute = group.attributes[pairs[k]];
        ByteBuffer::StoreFloat(at, attribute.uvw[0]);
        ByteBuffer::StoreFloat(at + 4, attribute.uvw[1]);
    });
    sink.AppendItems(pairs.size(), 16, [&](char* at, std::size_t k) {
        const CornerColour& colour = group.colours[group.attributes[pairs[k]].colour];
        ByteBuffer::StoreFloat(at, colour[0]);
        ByteBuffer::StoreFloat(at + 4, colour[1]);
        ByteBuffer::StoreFloat(at + 8, colour[2]);
        ByteBuffer::StoreFloat(at + 12, kCornerAlpha);
    });
}

// normals and distances run in parallel. vertices stays empty when no face was taken out of
// rendering.
struct CollisionData {
    std::vector<host::Point3> vertices;
    // One (normal, d) per collision face, in face order.
    std::vector<host::Point3> normals;
    std::vector<float> distances;
};

// How often rendered faces use each position, and which positions collision
// faces use.
struct PositionUse {
    // Once the collision faces are taken out, this counts corners of the remaining faces, so 0
    // means the position can leave the render pool.
    std::vector<std::int32_t> uses;
    std::vector<std::uint8_t> collisionMark;
    int collisionFaces = 0;
};

// Takes the faces of "notrendered" sets out of rendering and counts what the
// rendered faces still use.
PositionUse MarkCollisionFaces(GeometryGroup& group) {
    // Counts the corners of all faces first, then takes back those of collision faces. A position
    // used by two rendered corners and one collision corner goes from 3 to 2 and is also marked,
    // so it ends up in both pools.
    const int positionCount = group.vertices.Count();
    PositionUse use;
    // Whole counters: a position shared by 65,536 corners must not read as
    // unused.
    use.uses.assign(static_cast<std::size_t>(positionCount), 0);
    use.collisionMark.assign(static_cast<std::size_t>(positionCount), 0);
    for (const GroupFace& face : group.faces) {
        for (int c = 0; c < 3; ++c) {
            ++use.uses[static_cast<std::size_t>(face.vertex[c])];
        }
    }
    // A face listed twice must not take its corners' uses twice, or a
    // position that rendered faces need would be dropped.
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(group.faces.Count()), 0);
    for (const FaceSet& set : group.faceSets) {
        if ((set.flags & kNotRendered) == 0) {
            continue;
        }
        for (std::int32_t f : set.faces) {
            // The range tests come first because f indexes taken in the last one.
            if (f < 0 || f >= group.faces.Count() || taken[static_cast<std::size_t>(f)]) {
                continue;
            }
            taken[static_cast<std::size_t>(f)] = 1;
            GroupFace& face = group.faces[f];
            ++use.collisionFaces;
            face.rendered = 0;
            for (int c = 0; c < 3; ++c) {
                --use.uses[static_cast<std::size_t>(face.vertex[c])];
                use.collisionMark[static_cast<std::size_t>(face.vertex[c])] = 1;
            }
        }
    }
    return use;
}

// Gives collision faces positions of their own (into collision) and keeps
// only the positions rendered faces use, renumbering every face.
void SplitPositions(GeometryGroup& group, const PositionUse& use, CollisionData& collision) {
    // With uses 2, 0, 1, 3 and collision marks 0, 1, 1, 0, positions 0, 2 and 3 become render
    // positions 0, 1 and 2, while positions 1 and 2 become collision positions 0 and 1. A position
    // with neither use nor mark disappears.
    const int positionCount = group.vertices.Count();
    std::vector<std::int32_t> renderIndex(static_cast<std::size_t>(positionCount), -1);
    std::vector<std::int32_t> collisionIndex(static_cast<std::size_t>(positionCount), -1);
    std::vector<host::Point3> renderPositions;
    int dropped = 0;
    for (int p = 0; p < positionCount; ++p) {
        const std::size_t at = static_cast<std::size_t>(p);
        if (use.collisionMark[at]) {
            collisionIndex[at] = static_cast<std::int32_t>(collision.vertices.size());
            collision.vertices.push_back(group.vertices[p]);
        }
        if (use.uses[at] != 0) {
            // Equals the size of renderPositions before the push, so the index and the copied
            // position match.
            renderIndex[at] = p - dropped;
            renderPositions.push_back(group.vertices[p]);
        } else {
            ++dropped;
        }
    }

    group.vertices.SetSize(static_cast<int>(renderPositions.size()));
    for (int p = 0; p < group.vertices.Count(); ++p) {
        group.vertices[p] = renderPositions[static_cast<std::size_t>(p)];
    }
    for (GroupFace& face : group.faces) {
        // From here on a corner index means nothing without the face's rendered flag, which says
        // which of the two pools it points into.
        const std::vector<std::int32_t>& index = face.rendered ? renderIndex : collisionIndex;
        for (int c = 0; c < 3; ++c) {
            face.vertex[c] = index[static_cast<std::size_t>(face.vertex[c])];
        }
    }
}

// Takes the faces of "notrendered" sets out of rendering and gives them
// positions of their own; the rendered faces keep only the positions they
// use.
CollisionData SplitRenderAndCollision(GeometryGroup& group) {
    const PositionUse use = MarkCollisionFaces(group);

    CollisionData collision;
    // The planes have to be taken before SplitPositions runs. Afterwards a collision face's
    // corners index the collision pool, and looking them up in group.vertices would give a
    // different point.
    for (const GroupFace& face : group.faces) {
        if (!face.rendered) {
            collision.normals.push_back(face.normal);
            collision.distances.push_back(
                PlaneDistance(face.normal, group.vertices[face.vertex[0]]));
        }
    }

    bool allUsed = true;
    for (std::int32_t count : use.uses) {
        allUsed = allUsed && count != 0;
    }
    // With no collision faces and no unused positions the renumbering would map each index to
    // itself, so it is skipped. Unused positions alone are enough to need it.
    if (use.collisionFaces != 0 || !allUsed) {
        SplitPositions(group, use, collision);
    }
    return collision;
}

// The body of the QOB record of group, after its size field and header.
void AppendQobBody(GeometryGroup& group, RecordOut& sink, const RecordContext& context) {
    format::ByteBuffer& out = sink.buffer;
    CheckPool(context, group, LimitBreach::Count::Positions, group.vertices.Count());
    format::WriteUInt32(out, static_cast<std::uint32_t>(group.vertices.Count()));
    sink.AppendItems(
        static_cast<std::size_t>(group.vertices.Count()), 12,
        [&](char* at, std::size_t k) { StorePoint3(at, group.vertices[static_cast<int>(k)]); });

    BuildVoxelGrid(group, context.voxelSize);
    support::RandomSource defaultRandom;
    AssignFacesToVoxels(group, context.random != nullptr ? *context.random : defaultRandom);
    BuildRenderBatches(group, context.materials);
    CollectRenderBatches(group);

    format::WriteUInt32(out, static_cast<std::uint32_t>(group.batchList.size()));
    std::vector<std::int32_t> firstPlace(static_cast<std::size_t>(group.attributes.Count()), -1);
    std::int32_t ordinal = 0;
    for (const RenderBatch* batch : group.batchList) {
        WriteBatch(group, *batch, ordinal++, sink, context, firstPlace);
    }
}

// The QOB record of group appended to out.
void AppendQobRecord(GeometryGroup& group, format::ByteBuffer& out, const RecordContext& context) {
    // At most: the positions, and per face its plane, two index triples and
    // three pairs of 36 bytes; batch heads come on top.
    out.Reserve(64 + 12 * static_cast<std::size_t>(group.vertices.Count()) +
                136 * static_cast<std::size_t>(group.faces.Count()));
    format::BufferSizeField bodySize(out);
    format::WriteObjectHeader(out, group.kind, group.version, group.name.data());
    bodySize.StartCounting();
    RecordOut sink{out};
    AppendQobBody(group, sink, context);
    bodySize.Patch();
}

}  // namespace

void WriteQobRecord(GeometryGroup& group, std::ostream& out, const RecordContext& context) {
    format::SizeField bodySize(out);
    format::WriteObjectHeader(out, group.kind, group.version, group.name.data());
    bodySize.StartCounting();
    format::ByteBuffer piece;
    piece.Reserve(2 * RecordOut::kPassAt);
    RecordOut sink{piece, &out};
    AppendQobBody(group, sink, context);
    piece.WriteTo(out);
    bodySize.Patch();
}

void WriteRobRecord(GeometryGroup& group, std::ostream& out, const RecordContext& context) {
    // The QOB record of the group would hold every position it has now.
    const bool positionsFitAsQob = group.vertices.Count() <= kIndexLimit;
    const CollisionData collision = SplitRenderAndCollision(group);

    format::ByteBuffer record;
    format::BufferSizeField bodySize(record);
    format::WriteObjectHeader(record, format::RobKindFor(group.kind), group.version,
                              group.name.data());
    bodySize.StartCounting();

    AppendQobRecord(group, record, context);

    CheckPool(context, group, LimitBreach::Count::CollisionPositions,
              static_cast<long long>(collision.vertices.size()));
    format::WriteUInt32(record, static_cast<std::uint32_t>(collision.vertices.size()));
    for (const host::Point3& p : collision.vertices) {
        format::WritePoint3(record, p);
    }
    format::WriteUInt32(record, static_cast<std::uint32_t>(collision.normals.size()));
    for (std::size_t k = 0; k < collision.normals.size(); ++k) {
        format::WritePoint3(record, collision.normals[k]);
        format::WriteFloat(record, collision.distances[k]);
    }

    // Face indices in face sets and collision links are 16 bits; the
    // collision faces are among the faces, so one check covers both.
    CheckPool(context, group, LimitBreach::Count::Faces, group.faces.Count(), positionsFitAsQob);
    std::vector<std::int32_t> place(static_cast<std::size_t>(group.faces.Count()), -1);
    for (std::size_t b = 0; b < group.batchList.size(); ++b) {
        const std::vector<std::int32_t>& faces = group.batchList[b]->faces;
        // A place of 0xFFFF would read as "not in the batch".
        CheckBatch(context, group, LimitBreach::Count::BatchFaces, *group.batchList[b],
                   static_cast<long long>(faces.size()), kNoPlace);
        for (std::size_t k = 0; k < faces.size(); ++k) {
            std::int32_t& at = place[static_cast<std::size_t>(faces[k])];
            if (at == -1) {
                at = static_cast<std::int32_t>(k);
            }
        }
    }

    format::WriteUInt32(record, static_cast<std::uint32_t>(group.faces.Count()));
    std::int32_t collisionLink = 0;
    for (int f = 0; f < group.faces.Count(); ++f) {
        const GroupFace& face = group.faces[f];
        for (int c = 0; c < 3; ++c) {
            WriteIndex(record, face.vertex[c]);
        }
        if (face.batchNumber == -1) {
            WriteIndex(record, collisionLink++);
        } else {
            const std::int32_t at = place[static_cast<std::size_t>(f)];
            format::WriteUInt16(record, at == -1 ? kNoPlace : static_cast<std::uint16_t>(at));
        }
        format::WriteInt32(record, face.faceSet);
        format::WriteInt32(record, face.batchNumber);
    }

    format::WriteUInt32(record, static_cast<std::uint32_t>(group.faceSets.Count()));
    for (const FaceSet& set : group.faceSets) {
        format::WriteString(record, set.name.data());
        format::WriteUInt32(record, set.flags);
        format::WriteUInt32(record, static_cast<std::uint32_t>(set.faces.Count()));
        for (std::int32_t f : set.faces) {
            WriteIndex(record, f);
        }
    }
    bodySize.Patch();
    record.WriteTo(out);
}

}  // namespace geometry
