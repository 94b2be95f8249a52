// The geometry list and QOB group records with their render batches.
#include "modeltools/inspect_session.h"

#include <algorithm>

#include "format/model_format.h"

namespace orvend {
namespace inspection {

// Reads the geometry list into JSON and checks it on the way. ReadGroup settles whether a record
// is QOB or ROB, ReadQobBody reads the positions, and ReadBatch tests each batch's indices and
// leaves clashing attributes to CheckCornerPlaces. A return of false means the data could not be
// followed and stops the callers in turn, while a bad value adds a problem and reading goes on.
// fileForm_ carries the form from group to group, and levelGroups_ gathers names for ReadRoom, so
// this list has to come before the rooms.
bool ModelInspector::ReadGeometryList(Value& chunk) {
    const ListShape shape{"groupCount", "groups", "group", format::kMinGroupRecordBytes};
    return ReadList(
        chunk, shape,
        [&](Value& record, const std::string& where) { return ReadGroup(record, where); },
        [&](std::uint32_t count) { noGroups_ = count == 0; });
}

// A kind-4 record is a QOB record of a level-map group or the ROB record that
// wraps one; a ROB body starts with a whole QOB record, a QOB body with a
// position count and floats.
bool ModelInspector::ProbeNestedQobRecord() const {
    // Expects the reader at the start of a body. In a nested record, offsets 4 and 8 hold the kind
    // and the count after it; in a QOB body they fall on the first two floats of the first
    // position, which would pass this test just by chance.
    std::uint32_t kind = 0;
    std::uint32_t firstCount = 0;
    if (!reader_.PeekU32At(4, kind) || !reader_.PeekU32At(8, firstCount)) return false;
    const bool groupKind = kind == static_cast<std::uint32_t>(format::kGroupKind) ||
                           kind == static_cast<std::uint32_t>(format::kMapGroupKind);
    // Both peeks worked, so at least 12 bytes are left and the subtraction cannot wrap. With 100
    // bytes left, counts from 1 to 88 pass.
    return groupKind && firstCount >= 1 && firstCount <= reader_.Left() - 12;
}

// Bodies of a known form are read by their own counts, and the stated size is compared with the
// bytes used afterwards. A record of unknown kind has nothing but that size to be skipped by.
bool ModelInspector::ReadGroup(Value& record, const std::string& where) {
    std::uint64_t at = 0;
    std::uint32_t bodySize = 0;
    Header header;
    if (!ReadRecordStart(record, header, where, at, bodySize)) return false;
    // Kept for ReadRoom, which looks up each room's name here.
    if (header.kind == format::kMapGroupKind) levelGroups_.insert(header.name);

    RecordForm form = RecordForm::Unknown;
    if (header.kind == format::kGroupKind) {
        form = RecordForm::Qob;
    } else if (header.kind == format::kRobGroupKind) {
        form = RecordForm::Rob;
    } else if (header.kind == format::kMapGroupKind) {
        // Both forms use this kind, so the kind alone does not settle it. The file's form decides
        // once it is known; the probe runs while no earlier group or map start has set it.
        form = fileForm_ != RecordForm::Unknown ? fileForm_
               : ProbeNestedQobRecord()         ? RecordForm::Rob
                                                : RecordForm::Qob;
    }
    const std::uint64_t bodyAt = reader_.Offset();
    if (form == RecordForm::Unknown) {
        Problem(header.offset, where + " kind " + Str(header.kind) + " is none of " +
                                   Str(format::kGroupKind) + ", " + Str(format::kMapGroupKind) +
                                   " (QOB) and " + Str(format::kRobGroupKind) + ", " +
                                   Str(format::kMapGroupKind) + " (ROB)");
        Put(record, "record", Value(rapidjson::StringRef("unknown")));
        Put(record, "bodyOffset", Num(bodyAt));
        return SkipBody(at, bodySize, where);
    }
    // The first group of a known kind fixes the file's form. A later one that differs is reported
    // and still read in its own form, and fileForm_ stays put so that the records after it are not
    // judged by the stray one.
    if (fileForm_ == RecordForm::Unknown) {
        fileForm_ = form;
    } else if (form != fileForm_) {
        Problem(header.offset,
                where + (form == RecordForm::Rob ? " is a ROB group record in a QOB file"
                                                 : " is a QOB group record in a ROB file"));
    }
    ExpectVersion(header, format::kGroupVersion, where, true);
    Put(record, "record", Value(rapidjson::StringRef(form == RecordForm::Qob ? "qob" : "rob")));
    Put(record, "bodyOffset", Num(bodyAt));
    if (form == RecordForm::Qob) {
        QobInfo info;
        info.header = header;
        if (!ReadQobBody(record, info, where)) return false;
    } else {
        if (!ReadRobBody(record, header, where)) return false;
    }
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

// Takes the QOB form as given and, unlike ReadGroup, touches neither fileForm_ nor levelGroups_.
// The caller gets the header, position offset and batches through info.
bool ModelInspector::ReadQobRecord(Value& record, QobInfo& info, const std::string& where) {
    std::uint64_t at = 0;
    std::uint32_t bodySize = 0;
    if (!ReadRecordStart(record, info.header, where, at, bodySize)) return false;
    ExpectVersion(info.header, format::kGroupVersion, where, true);
    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    if (!ReadQobBody(record, info, where)) return false;
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

bool ModelInspector::ReadQobBody(Value& record, QobInfo& info, const std::string& where) {
    const std::uint64_t countAt = reader_.Offset();
    if (!reader_.U32(info.positionCount, where + " position count")) return false;
    Put(record, "positionCount", Num(info.positionCount));
    if (!reader_.Fits(info.positionCount, format::kPointBytes, countAt, where + " position count"))
        return false;
    info.positionsOffset = reader_.Offset();
    // The rows are read even when they are not listed, because the batch count comes after them.
    if (!ReadFloatRows(info.positionCount, 3, full_ ? &PutArray(record, "positions") : nullptr,
                       where + " positions")) {
        return false;
    }

    std::uint32_t batchCount = 0;
    if (!ReadCount(record, "batchCount", where + " batch count", format::kMinBatchBytes,
                   Entries::AtLeast, batchCount)) {
        return false;
    }
    Value& batches = PutArray(record, "batches");
    // Lives for one body, so a material may turn up again in another group.
    MaterialRuns runs;
    for (std::uint32_t b = 0; b < batchCount; ++b) {
        // Both references passed below last for this one call, since the next turn may move the
        // entries of either array.
        info.batches.emplace_back();
        if (!ReadBatch(PushObject(batches), info.batches.back(), info.positionCount, runs,
                       where + " batch " + Str(b))) {
            return false;
        }
    }
    return true;
}

// A batch gives each position one attribute, so corners of different faces at
// one position name one place. Only a face that repeats a position itself may
// give it two. attributesAt is the offset of the batch's attribute indices.
void ModelInspector::CheckCornerPlaces(const std::vector<std::array<std::uint16_t, 3>>& positions,
                                       const std::vector<std::array<std::uint16_t, 3>>& places,
                                       std::uint32_t positionCount, std::uint32_t pairCount,
                                       std::uint64_t attributesAt, const std::string& where) {
    // Sorts the corners by position and searches each run of equal positions for two faces with
    // two places. A position yields at most one problem, however many faces disagree.
    const std::uint32_t faceCount = static_cast<std::uint32_t>(positions.size());
    struct Corner {
        std::uint16_t position;
        std::uint16_t place;
        std::uint32_t face;
        std::uint64_t offset;
    };
    std::vector<Corner> corners;
    corners.reserve(std::size_t{faceCount} * 3);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            if (positions[f][c] < positionCount && places[f][c] < pairCount) {
                // Indices take 2 bytes, three to a face: face 2 corner 1 lies 2 * (3 * 2 + 1) = 14
                // bytes past attributesAt.
                corners.push_back({positions[f][c], places[f][c], f,
                                   attributesAt + 2 * (3 * std::uint64_t{f} + c)});
            }
        }
    }
    // The sort must be stable: corners of one position then stay in file order, so the first of a
    // run is the earliest and those of one face stand together.
    std::stable_sort(corners.begin(), corners.end(),
                     [](const Corner& a, const Corner& b) { return a.position < b.position; });
    for (std::size_t i = 0; i < corners.size();) {
        std::size_t j = i;
        while (j < corners.size() && corners[j].position == corners[i].position) ++j;
        // A clash needs two faces and two places; find one pair showing it.
        const Corner& first = corners[i];
        const Corner* otherFace = nullptr;
        const Corner* otherPlace = nullptr;
        for (std::size_t k = i + 1; k < j; ++k) {
            if (otherFace == nullptr && corners[k].face != first.face) otherFace = &corners[k];
            if (otherPlace == nullptr && corners[k].place != first.place) otherPlace = &corners[k];
        }
        if (otherFace != nullptr && otherPlace != nullptr) {
            const Corner* a = &first;
            const Corner* b = otherPlace;
            // The two corners found need not clash with each other. Say face 0 gives position 7
            // the places 3 and 5, and face 1 gives it 3: otherPlace is the 5 of face 0 and
            // otherFace agrees with first, so the pair to report is that 5 against the 3 of face
            // 1.
            if (otherPlace->face == first.face) {
                // The first face repeats the position with two places itself.
                a = otherFace->place != first.place ? &first : otherPlace;
                b = otherFace;
            }
            if (a->offset > b->offset) std::swap(a, b);
            Problem(b->offset, where + " face " + Str(b->face) + " gives position " +
                                   Str(std::uint32_t{b->position}) + " attribute place " +
                                   Str(std::uint32_t{b->place}) + ", face " + Str(a->face) +
                                   " gives it place " + Str(std::uint32_t{a->place}));
        }
        i = j;
    }
}

// Planes, corners and attribute indices are separate blocks over all faces, so a face takes 16 + 6
// + 6 = 28 bytes, but not in one piece. positionCount is that of the enclosing body.
bool ModelInspector::ReadBatch(Value& batch, BatchInfo& info, std::uint32_t positionCount,
                               MaterialRuns& runs, const std::string& where) {
    info.offset = reader_.Offset();
    Put(batch, "offset", Num(info.offset));
    const std::uint64_t materialAt = reader_.Offset();
    std::int32_t material = 0;
    if (!reader_.I32(material, where + " material")) return false;
    Put(batch, "material", Num(material));
    // -1 is accepted without being in the list; with 4 materials the other good values are 0 to 3.
    if (material != -1 &&
        (material < 0 || static_cast<std::uint32_t>(material) >= materialCount_)) {
        Problem(materialAt, where + " material " + Str(material) +
                                " is not in the material list (" + Str(materialCount_) +
                                " materials)");
    }
    // A change of material closes the run before it. In 2, 2, 5, 2 the third batch puts 2 into
    // ended, so the fourth finds it there and is reported.
    if (runs.any && material != runs.current) {
        runs.ended.insert(runs.current);
        if (runs.ended.count(material) != 0) {
            Problem(
                materialAt,
                where + " material " + Str(material) +
                    " comes back after other materials; a material's batches are written together");
        }
    }
    runs.any = true;
    runs.current = material;

    std::uint32_t faceCount = 0;
    if (!ReadCountedRows(batch, "faceCount", where + " face count", format::kBatchFaceBytes,
                         "planes", 4, where + " planes", faceCount)) {
        return false;
    }

    info.cornersOffset = reader_.Offset();
    // Positions out of range stay in the rows as read, so a user of info.corners must test them
    // again, as CheckCornerPlaces does.
    info.corners.resize(faceCount);
    const std::string cornersWhat = where + " corners";
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t cornerAt = reader_.Offset();
            std::uint16_t position = 0;
            if (!reader_.U16(position, cornersWhat)) return false;
            info.corners[f][c] = position;
            if (position >= positionCount) {
                Problem(cornerAt, where + " face " + Str(f) + " corner " + Str(c) +
                                      " position index " + Str(std::uint32_t{position}) +
                                      " is not below the position count " + Str(positionCount));
            }
        }
    }
    if (full_) {
        Value& rows = PutArray(batch, "corners");
        for (const auto& corner : info.corners) rows.PushBack(Row(corner), alloc_);
    }

    // The pair count follows these indices, so they are all read first and checked later, with
    // each offset worked out from this one.
    const std::uint64_t attributesAt = reader_.Offset();
    std::vector<std::array<std::uint16_t, 3>> places(faceCount);
    const std::string placesWhat = where + " attribute indices";
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            if (!reader_.U16(places[f][c], placesWhat)) return false;
        }
    }
    if (full_) {
        Value& rows = PutArray(batch, "attributeIndices");
        for (const auto& place : places) rows.PushBack(Row(place), alloc_);
    }

    std::uint32_t pairCount = 0;
    if (!ReadCount(batch, "pairCount", where + " pair count", format::kPairBytes, Entries::Exactly,
                   pairCount)) {
        return false;
    }
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            if (places[f][c] >= pairCount) {
                Problem(attributesAt + 2 * (3 * std::uint64_t{f} + c),
                        where + " face " + Str(f) + " corner " + Str(c) + " attribute index " +
                            Str(std::uint32_t{places[f][c]}) + " is not below the pair count " +
                            Str(pairCount));
            }
        }
    }

    CheckCornerPlaces(info.corners, places, positionCount, pairCount, attributesAt, where);

    // Normals, texcoords and colours are three blocks, not interleaved: 3 + 2 + 4 floats make 36
    // bytes for each pair.
    if (!ReadFloatRows(pairCount, 3, full_ ? &PutArray(batch, "normals") : nullptr,
                       where + " normals")) {
        return false;
    }
    if (!ReadFloatRows(pairCount, 2, full_ ? &PutArray(batch, "texcoords") : nullptr,
                       where + " texcoords")) {
        return false;
    }
    if (!ReadFloatRows(pairCount, 4, full_ ? &PutArray(batch, "colours") : nullptr,
                       where + " colours")) {
        return false;
    }
    info.linkedBy.assign(faceCount, -1);
    return true;
}

}  // namespace inspection
}  // namespace orvend
