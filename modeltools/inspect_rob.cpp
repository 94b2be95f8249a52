// The ROB part of a group record: collision data, the face table and the face
// sets, checked against the nested QOB record.
#include "modeltools/inspect_session.h"

#include "format/model_format.h"

namespace orvend {
namespace inspection {

// Reads the ROB part of a record and cross-checks it with the QOB record nested at its start. The
// QOB record comes first because its positions and batches are what the rendered faces index; the
// collision rows, face table and face sets follow in file order. RobInfo carries counts, offsets
// and usage marks from each step to the later ones, and the batches in QobInfo collect which face
// links each place. A failed read returns false and ends the record, while a mismatch is only
// reported and reading goes on. CheckFaceUse and CheckFaceSetMembership run after the loops that
// collect their data.
bool ModelInspector::ReadRobBody(Value& record, const Header& header, const std::string& where) {
    QobInfo qob;
    if (!ReadQobRecord(PutObject(record, "qob"), qob, where + " QOB record")) return false;
    // The expected nested kind follows from the kind of the outer record, so the two are checked
    // as a pair.
    const std::int32_t nestedKind = format::NestedQobKindFor(header.kind);
    if (qob.header.kind != nestedKind) {
        Problem(qob.header.offset, where + " QOB record kind " + Str(qob.header.kind) +
                                       " in a ROB record of kind " + Str(header.kind) +
                                       ", expected " + Str(nestedKind));
    }
    if (qob.header.name != header.name) {
        Problem(qob.header.nameOffset, where + " QOB record name " + Quote(qob.header.name) +
                                           " differs from the ROB record name " +
                                           Quote(header.name));
    }

    RobInfo rob;
    std::uint64_t vertexCountAt = 0;
    if (!ReadCountedRows(record, "collisionVertexCount", where + " collision vertex count",
                         format::kPointBytes, "collisionVertices", 3, where + " collision vertices",
                         rob.vertexCount, &vertexCountAt)) {
        return false;
    }
    // The rows start right after their 32-bit count: with the count at offset 1000, vertex 0 is at
    // 1004. CheckFaceUse uses this to point at single vertices.
    rob.verticesAt = vertexCountAt + format::kU32Bytes;
    if (!ReadCountedRows(record, "collisionPlaneCount", where + " collision plane count",
                         format::kPlaneBytes, "collisionPlanes", 4, where + " collision planes",
                         rob.planeCount, &rob.planeCountAt)) {
        return false;
    }
    if (!ReadFaceTable(record, qob, rob, where)) return false;
    // Needs the marks of the whole face table. Running it before the face sets are read means its
    // problems are reported even if that read fails.
    CheckFaceUse(qob, rob, where);
    if (!ReadFaceSets(record, rob, where)) return false;
    CheckFaceSetMembership(rob, where);
    return true;
}

// The face table: each entry checked against its batch (rendered faces) or
// the collision data (collision faces).
bool ModelInspector::ReadFaceTable(Value& record, QobInfo& qob, RobInfo& rob,
                                   const std::string& where) {
    if (!ReadCount(record, "faceCount", where + " face count", format::kFaceEntryBytes,
                   Entries::Exactly, rob.faceCount)) {
        return false;
    }
    // Null unless full_ is set. The pointer refers into record, so no member may be added to
    // record while the loop runs.
    Value* facesJson = full_ ? &PutArray(record, "faces") : nullptr;
    // The faces are kept because the face sets come later in the record and refer back to them by
    // index.
    rob.faces.resize(rob.faceCount);
    // One mark per position and one per collision vertex, sized by the same counts
    // CheckFaceCorners tests against, so a corner that passes its test has a mark to set.
    rob.renderUsed.assign(qob.positionCount, false);
    rob.collisionUsed.assign(rob.vertexCount, false);
    const std::string entryWhat = where + " face entry";
    for (std::uint32_t f = 0; f < rob.faceCount; ++f) {
        FaceEntry& face = rob.faces[f];
        if (!ReadFaceEntry(face, entryWhat)) return false;
        if (facesJson != nullptr) {
            Value& entry = PushObject(*facesJson);
            Put(entry, "vertices", Row(face.vertices));
            Put(entry, "link", Num(std::uint32_t{face.link}));
            Put(entry, "faceSet", Num(face.faceSet));
            Put(entry, "batchNumber", Num(face.batchNumber));
        }
        const std::string fw = where + " face " + Str(f);
        // The batch number decides what the other fields index: collision vertices for this value,
        // positions and batch places for the rest. Entries must be handled in table order because
        // the collision check counts as it goes.
        if (face.batchNumber == format::kCollisionBatch) {
            CheckCollisionFace(face, rob, fw);
        } else {
            CheckRenderedFace(face, f, qob, rob, fw);
        }
    }
    return true;
}

// An entry is three 16-bit corners, a 16-bit link, a 32-bit face set and a 32-bit batch number, 6
// + 2 + 4 + 4 = 16 bytes. Its offset is kept so that later checks can point at single fields. The
// && chain keeps the reads in file order and stops at the first failure.
bool ModelInspector::ReadFaceEntry(FaceEntry& face, const std::string& what) {
    face.offset = reader_.Offset();
    for (auto& vertex : face.vertices) {
        if (!reader_.U16(vertex, what)) return false;
    }
    return reader_.U16(face.link, what) && reader_.I32(face.faceSet, what) &&
           reader_.I32(face.batchNumber, what);
}

// Marks the face's corners used where they are below count (the count named
// countName) and reports the others.
void ModelInspector::CheckFaceCorners(const FaceEntry& face, std::uint32_t count,
                                      const char* countName, std::vector<bool>& used,
                                      const std::string& fw) {
    for (int c = 0; c < 3; ++c) {
        if (face.vertices[c] >= count) {
            // Points at the corner itself: in an entry at offset 200, corner 2 is at 204. Each bad
            // corner gets its own problem.
            Problem(face.offset + format::kU16Bytes * c,
                    fw + " vertex " + Str(std::uint32_t{face.vertices[c]}) + " is not below the " +
                        countName + " " + Str(count));
        } else {
            used[face.vertices[c]] = true;
        }
    }
}

// A collision face: its corners index the collision vertices and its link
// counts the collision faces before it.
void ModelInspector::CheckCollisionFace(const FaceEntry& face, RobInfo& rob,
                                        const std::string& fw) {
    CheckFaceCorners(face, rob.vertexCount, "collision vertex count", rob.collisionUsed, fw);
    // Links count from 0, so the third collision face must hold link 2, however many rendered
    // faces stand between.
    if (face.link != rob.collisionFaces) {
        Problem(face.offset + format::kFaceEntryLinkAt,
                fw + " link " + Str(std::uint32_t{face.link}) + ", expected " +
                    Str(rob.collisionFaces) + " (its place among the collision faces)");
    }
    // Counted even when the link was wrong, so one bad link does not make the following ones look
    // wrong too.
    ++rob.collisionFaces;
}

// A rendered face: its corners index the positions and its link a place of
// its batch.
void ModelInspector::CheckRenderedFace(const FaceEntry& face, std::uint32_t f, QobInfo& qob,
                                       RobInfo& rob, const std::string& fw) {
    // Stops before the corners are looked at, so a face with batch number -2 marks no position as
    // used. It also keeps such values away from the unsigned cast below, where -2 would become
    // 4294967294.
    if (face.batchNumber < -1) {
        Problem(face.offset + format::kFaceEntryBatchAt,
                fw + " batch number " + Str(face.batchNumber) + " is neither -1 nor a batch");
        return;
    }
    // Done before the batch number is compared with the batch count, so a face naming too high a
    // batch still marks its positions as used.
    CheckFaceCorners(face, qob.positionCount, "position count", rob.renderUsed, fw);
    if (static_cast<std::uint32_t>(face.batchNumber) >= qob.batches.size()) {
        Problem(face.offset + format::kFaceEntryBatchAt,
                fw + " batch number " + Str(face.batchNumber) + " is not below the batch count " +
                    Str(std::uint64_t{qob.batches.size()}));
        return;
    }
    // The batch is passed as a writable reference because CheckFaceLink records the linking face
    // in it, for CheckFaceUse to read later.
    CheckFaceLink(face, f, qob.batches[static_cast<std::size_t>(face.batchNumber)], fw);
}

// The batch place a rendered face links: in the batch, holding the face's
// corners, and linked by no other face.
void ModelInspector::CheckFaceLink(const FaceEntry& face, std::uint32_t f, BatchInfo& batch,
                                   const std::string& fw) {
    // No link is allowed for a face missing from its batch; the unlinked
    // place of the batch is reported by CheckFaceUse.
    if (face.link == format::kNoLink) return;
    // Guards both lookups below. linkedBy must hold one element per element of corners, since the
    // same link indexes both.
    if (face.link >= batch.corners.size()) {
        Problem(face.offset + format::kFaceEntryLinkAt,
                fw + " link " + Str(std::uint32_t{face.link}) + " is not below the face count " +
                    Str(std::uint64_t{batch.corners.size()}) + " of batch " +
                    Str(face.batchNumber));
        return;
    }
    const std::string place =
        "place " + Str(std::uint32_t{face.link}) + " of batch " + Str(face.batchNumber);
    const auto& corners = batch.corners[face.link];
    // The comparison is by order as well: corners 1 2 3 and 2 3 1 differ. A mismatch does not
    // return, so the face still claims the place and CheckFaceUse does not report it as unlinked.
    if (corners != face.vertices) {
        Problem(face.offset, fw + " vertices " + Str(std::uint32_t{face.vertices[0]}) + " " +
                                 Str(std::uint32_t{face.vertices[1]}) + " " +
                                 Str(std::uint32_t{face.vertices[2]}) +
                                 " differ from the corners " + Str(std::uint32_t{corners[0]}) +
                                 " " + Str(std::uint32_t{corners[1]}) + " " +
                                 Str(std::uint32_t{corners[2]}) + " at its link, " + place);
    }
    // A negative value means no face has linked the place yet; 0 is a real face number, hence the
    // signed type. The first face keeps the place, so a second and a third one linking it are both
    // told about the first.
    std::int64_t& linkedBy = batch.linkedBy[face.link];
    if (linkedBy >= 0) {
        Problem(face.offset + format::kFaceEntryLinkAt,
                fw + " links " + place + ", already linked by face " + Str(linkedBy));
    } else {
        linkedBy = f;
    }
}

// What the whole face table must cover: a collision plane per collision
// face, every batch place, position and collision vertex.
void ModelInspector::CheckFaceUse(const QobInfo& qob, const RobInfo& rob,
                                  const std::string& where) {
    const std::uint32_t collisionFaces = rob.collisionFaces;
    const std::uint32_t planeCount = rob.planeCount;
    const std::uint64_t planeCountAt = rob.planeCountAt;
    const std::uint32_t vertexCount = rob.vertexCount;
    const std::uint64_t verticesAt = rob.verticesAt;
    const std::vector<bool>& renderUsed = rob.renderUsed;
    const std::vector<bool>& collisionUsed = rob.collisionUsed;
    // Only the totals are compared, and the problem points at the plane count, not at a plane.
    if (collisionFaces != planeCount) {
        Problem(planeCountAt, where + " collision plane count " + Str(planeCount) +
                                  " does not match the " + Str(collisionFaces) +
                                  " collision faces");
    }
    for (std::size_t b = 0; b < qob.batches.size(); ++b) {
        const BatchInfo& batch = qob.batches[b];
        for (std::size_t p = 0; p < batch.linkedBy.size(); ++p) {
            // Faces with no link, a link out of range or a bad batch number claim no place, so the
            // places they leave open show up here.
            if (batch.linkedBy[p] < 0) {
                // Three 16-bit corners make 6 bytes per place: with cornersOffset 500, place 4 is
                // at 524.
                Problem(batch.cornersOffset + 6 * p, where + " batch " + Str(std::uint64_t{b}) +
                                                         " face " + Str(std::uint64_t{p}) +
                                                         " is linked by no face entry");
            }
        }
    }
    // The split drops every position no face of its kind uses.
    for (std::uint32_t i = 0; i < qob.positionCount; ++i) {
        if (!renderUsed[i]) {
            // A position is 12 bytes, so position 10 lies 120 bytes after the first. The index is
            // widened before the multiplication, which could overflow in 32 bits.
            Problem(qob.positionsOffset + 12 * std::uint64_t{i},
                    where + " position " + Str(i) + " is used by no rendered face");
        }
    }
    // The same test against the marks set by collision faces. The two mark lists are separate
    // because both kinds of face count their vertices from 0.
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        if (!collisionUsed[i]) {
            Problem(verticesAt + 12 * std::uint64_t{i},
                    where + " collision vertex " + Str(i) + " is used by no collision face");
        }
    }
}

// The face sets with their lists of face indices.
bool ModelInspector::ReadFaceSets(Value& record, RobInfo& rob, const std::string& where) {
    const std::uint32_t faceCount = rob.faceCount;
    // References into rob, so what is read here is still there for CheckFaceSetMembership.
    std::uint32_t& setCount = rob.setCount;
    std::vector<std::uint32_t>& setFlags = rob.setFlags;
    std::vector<FaceSetListing>& listings = rob.listings;
    if (!ReadCount(record, "faceSetCount", where + " face-set count", format::kMinFaceSetBytes,
                   Entries::AtLeast, setCount)) {
        return false;
    }
    Value& setsJson = PutArray(record, "faceSets");
    for (std::uint32_t s = 0; s < setCount; ++s) {
        const std::string sw = where + " face set " + Str(s);
        // Taken anew for each set because growing the array can move the earlier elements, so a
        // reference to one must not be kept across passes.
        Value& set = PushObject(setsJson);
        Put(set, "offset", Num(reader_.Offset()));
        if (!ReadText(set, "name", sw + " name")) return false;
        std::uint32_t flags = 0;
        if (!reader_.U32(flags, sw + " flags")) return false;
        Put(set, "flags", Num(flags));
        // Pushed once per set in file order, so the index in setFlags is the face-set number.
        // CheckFaceSetMembership looks flags up that way.
        setFlags.push_back(flags);
        std::uint32_t count = 0;
        if (!ReadCount(set, "count", sw + " count", format::kU16Bytes, Entries::Exactly, count))
            return false;
        // Must stay the last member added to set: another one could move the members and leave
        // this pointer dangling.
        Value* listJson = full_ ? &PutArray(set, "faces") : nullptr;
        const std::string facesWhat = sw + " faces";
        for (std::uint32_t k = 0; k < count; ++k) {
            // Taken before the read so that a problem points at the index and not at the bytes
            // after it.
            const std::uint64_t entryAt = reader_.Offset();
            std::uint16_t face = 0;
            if (!reader_.U16(face, facesWhat)) return false;
            if (listJson != nullptr) listJson->PushBack(Num(std::uint32_t{face}), alloc_);
            // Only indices below the face count go into listings, which lets
            // CheckFaceSetMembership index the faces without testing again.
            if (face >= faceCount) {
                Problem(entryAt, sw + " face index " + Str(std::uint32_t{face}) +
                                     " is not below the face count " + Str(faceCount));
            } else {
                listings.push_back({s, face, entryAt});
            }
        }
    }
    return true;
}

// Works in two passes: the first goes through the listings and counts those standing in the set
// their face names, the second goes through the faces and uses the counts to find those left out.
void ModelInspector::CheckFaceSetMembership(const RobInfo& rob, const std::string& where) {
    const std::uint32_t faceCount = rob.faceCount;
    const std::uint32_t setCount = rob.setCount;
    const std::vector<FaceEntry>& faces = rob.faces;
    const std::vector<std::uint32_t>& setFlags = rob.setFlags;
    const std::vector<FaceSetListing>& listings = rob.listings;
    // Every face is listed once, in the set it names, and it is a collision
    // face exactly when that set is notrendered.
    std::vector<std::uint32_t> listedInOwnSet(faceCount, 0);
    for (const FaceSetListing& listing : listings) {
        const FaceEntry& face = faces[listing.face];
        const std::string sw = where + " face set " + Str(listing.faceSet);
        // The sign is tested before the cast, which would turn -1 into 4294967295. A listing in
        // the wrong set is not counted: if face 7 names set 2 but is listed only in set 0, it is
        // reported here and again below as missing from set 2.
        if (face.faceSet < 0 || static_cast<std::uint32_t>(face.faceSet) != listing.faceSet) {
            Problem(listing.offset, sw + " lists face " + Str(std::uint32_t{listing.face}) +
                                        ", which names face set " + Str(face.faceSet));
        } else if (++listedInOwnSet[listing.face] > 1) {
            // The first listing passes and each further one is reported, so a face listed three
            // times in its set gives two problems.
            Problem(listing.offset,
                    sw + " lists face " + Str(std::uint32_t{listing.face}) + " more than once");
        }
    }
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const FaceEntry& face = faces[f];
        const std::string fw = where + " face " + Str(f);
        if (face.faceSet < 0 || static_cast<std::uint32_t>(face.faceSet) >= setCount) {
            Problem(face.offset + format::kFaceEntryFaceSetAt,
                    fw + " face-set index " + Str(face.faceSet) +
                        " is not below the face-set count " + Str(setCount));
            // Without a valid set there is no list to be missing from, and the lookup in setFlags
            // below would run past its end.
            continue;
        }
        if (listedInOwnSet[f] == 0) {
            Problem(face.offset + format::kFaceEntryFaceSetAt,
                    fw + " is missing from the list of its face set " + Str(face.faceSet));
        }
        // The flag and batch number -1 must go together. A flagged set with batch number 3 fails
        // the first test, an unflagged one with -1 fails the second, and the other two pairings
        // pass.
        const bool notRendered =
            (setFlags[static_cast<std::size_t>(face.faceSet)] & format::kNotRenderedFlag) != 0;
        if (notRendered && face.batchNumber != -1) {
            Problem(face.offset + format::kFaceEntryBatchAt,
                    fw + " is in the notrendered face set " + Str(face.faceSet) +
                        " but has batch number " + Str(face.batchNumber));
        } else if (!notRendered && face.batchNumber == -1) {
            Problem(face.offset + format::kFaceEntryBatchAt,
                    fw + " has batch number -1 but its face set " + Str(face.faceSet) +
                        " is not notrendered");
        }
    }
}

}  // namespace inspection
}  // namespace orvend
