/*
 * Splits a path by searching backwards for its last dot and backslash, yielding the extension
 * without its dot or the bare title.
 */
#include "support/support.h"

namespace support {

FilePath::~FilePath() = default;

String FilePath::Extension() const {
    const int dot = ReverseFind('.');
    if (dot < 0) {
        return String();
    }
    return Right(Length() - dot - 1);
}

String FilePath::Title() const {
    const int dot = ReverseFind('.');
    const String stem = dot < 0 ? String(*this) : Left(dot);
    const int slash = stem.ReverseFind('\\');
    if (slash < 0) {
        return stem;
    }
    // For "maps\hall.v2.txt" the stem has 12 characters and slash is 4, so 7 remain: "hall.v2".
    return stem.Mid(slash + 1, stem.Length() - slash - 1);
}

}  // namespace support
