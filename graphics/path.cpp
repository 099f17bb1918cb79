// Path records: lifecycle, copies, storage, segments and queries.
#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/kv_memory.h"
#include "graphics/path_internal.h"

// Keeps a path as two arrays, command bytes and points, tied together by how many points each
// command consumes. Drawing calls pass through KvGPathBeginMutation and then the append functions,
// which grow the arrays with Reserve. A failed append clears the valid flag, after which further
// drawing is refused until KvGPathResetForReuse sets it again. Immutable paths are shared by
// reference count while mutable ones are duplicated, so a copy does not see later edits. Readers
// walk the commands in order and step through the points alongside them.
uint32_t KvGPathCommandPointCount(uint8_t command) {
    switch (command) {
    case kKvGPathCommandMoveTo:
    case kKvGPathCommandLineTo:
        return 1;
    case kKvGPathCommandQuadraticTo:
        return 2;
    case kKvGPathCommandCubicTo:
        return 3;
    default:
        return 0;
    }
}

static bool PathCreate(bool is_mutable, KvGPathRef &r_path) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGPath), &block))
        return false;
    KvGPath *path = static_cast<KvGPath *>(block);
    // The counts, capacities and array pointers are not set here although Reserve reads them, so
    // the block has to arrive zeroed.
    path->valid = true;
    path->is_mutable = is_mutable;
    path->references = 1;
    r_path = path;
    return true;
}

// Makes room for the given number of further commands and points without changing the counts.
// Growth goes to twice the needed total, at least 16, so repeated appends seldom reallocate:
// adding one command to 16 in a full array asks for 34.
static bool Reserve(KvGPathRef path, size_t commands, size_t points) {
    if (path->command_count + commands > path->command_capacity) {
        size_t capacity = std::max<size_t>(16, (path->command_count + commands) * 2);
        void *block;
        if (!KvMemoryReallocate(path->commands, capacity, &block))
            return false;
        path->commands = static_cast<uint8_t *>(block);
        path->command_capacity = capacity;
    }
    // If this second step fails, the larger command array stays with its matching capacity, so the
    // record remains consistent.
    if (path->point_count + points > path->point_capacity) {
        size_t capacity = std::max<size_t>(16, (path->point_count + points) * 2);
        void *block;
        if (!KvMemoryReallocate(path->points, capacity * sizeof(KvGPoint), &block))
            return false;
        path->points = static_cast<KvGPoint *>(block);
        path->point_capacity = capacity;
    }
    return true;
}

static bool CopyGeometry(KvGPathRef source, size_t first_command, size_t end_command, size_t first_point,
                         size_t end_point, KvGPathRef target) {
    // Both ranges are half open and are appended after what the target already holds.
    size_t commands = end_command - first_command, points = end_point - first_point;
    if (!Reserve(target, commands, points))
        return false;
    // The source pointers are read after Reserve, because source and target may be the same path
    // and Reserve may have moved its arrays. The bytes go past the old count, so the two ranges do
    // not overlap.
    if (commands != 0)
        memcpy(target->commands + target->command_count, source->commands + first_command, commands);
    if (points != 0)
        memcpy(target->points + target->point_count, source->points + first_point, points * sizeof(KvGPoint));
    target->command_count += commands;
    target->point_count += points;
    // The last move-to starts the open sub-path.
    size_t point = 0;
    // Walks the whole target, not just the new part, to count the points ahead of each move-to.
    // After move, line and cubic the next move-to finds its point at index 1 + 1 + 3 = 5. If the
    // appended part has no move-to, an earlier one still counts.
    for (size_t i = 0; i < target->command_count; i++) {
        if (target->commands[i] == kKvGPathCommandMoveTo)
            target->subpath_start = target->points[point];
        point += KvGPathCommandPointCount(target->commands[i]);
    }
    return true;
}

static bool PathCopyInto(KvGPathRef path, bool is_mutable, KvGPathRef &r_copy) {
    KvGPathRef copy;
    if (!PathCreate(is_mutable, copy))
        return false;
    // The new path has one reference, so releasing it on failure frees it, and r_copy is not
    // written.
    if (!CopyGeometry(path, 0, path->command_count, 0, path->point_count, copy)) {
        KvGPathRelease(copy);
        return false;
    }
    r_copy = copy;
    return true;
}

bool KvGPathCreateMutable(KvGPathRef *r_path) {
    KvGPathRef path = nullptr;
    // PathCreate writes path on success alone, so a failure stores null in the result.
    bool created = PathCreate(true, path);
    *r_path = path;
    return created;
}

KvGPathRef KvGPathRetain(KvGPathRef path) {
    if (path != nullptr)
        path->references++;
    return path;
}

void KvGPathRelease(KvGPathRef path) {
    // Null is ignored. The arrays go before the record, since their pointers are read from it.
    if (path == nullptr || --path->references != 0)
        return;
    KvMemoryDeallocate(path->commands);
    KvMemoryDeallocate(path->points);
    KvMemoryDelete(path);
}

bool KvGPathResetForReuse(KvGPathRef path) {
    // Refused unless the caller holds the sole reference to a mutable path, as other holders would
    // see it emptied. The valid flag is not required, so this also revives a path whose append
    // failed.
    if (path == nullptr || path->references != 1 || !path->is_mutable)
        return false;
    // The arrays and their capacities are kept, so refilling the path can do without new
    // allocations.
    path->command_count = 0;
    path->point_count = 0;
    path->subpath_start = KvGPoint{0, 0};
    path->valid = true;
    return true;
}

bool KvGPathIsValid(KvGPathRef path) {
    return path != nullptr && path->valid;
}

bool KvGPathIsMutable(KvGPathRef path) {
    return path != nullptr && path->is_mutable;
}

bool KvGPathIsEmpty(KvGPathRef path) {
    // A path holding just a move-to is not empty by this test.
    return path == nullptr || path->command_count == 0;
}

bool KvGPathIsEqualTo(KvGPathRef path, KvGPathRef other) {
    // Two nulls are equal, and null differs from any path. The valid and mutable flags play no
    // part in the comparison.
    if (path == nullptr || other == nullptr)
        return path == other;
    if (path->command_count != other->command_count || path->point_count != other->point_count)
        return false;
    if (path->command_count != 0 && memcmp(path->commands, other->commands, path->command_count) != 0)
        return false;
    // Compared as numbers, not bytes, so 0 equals -0, and a path with a NaN coordinate is not
    // equal even to itself.
    for (size_t i = 0; i < path->point_count; i++)
        if (path->points[i].x != other->points[i].x || path->points[i].y != other->points[i].y)
            return false;
    return true;
}

void KvGPathCopy(KvGPathRef path, KvGPathRef *r_path) {
    *r_path = nullptr;
    if (!KvGPathIsValid(path))
        return;
    // An immutable path can be shared, so the copy is just another reference. The result is null
    // for an invalid path or a failed copy.
    if (!path->is_mutable) {
        *r_path = KvGPathRetain(path);
        return;
    }
    KvGPathRef copy;
    if (PathCopyInto(path, false, copy))
        *r_path = copy;
}

// Trades the caller's reference for an immutable path. On failure the result is null and the
// reference is not consumed, so the caller still has to release it.
void KvGPathCopyAndRelease(KvGPathRef path, KvGPathRef *r_path) {
    *r_path = nullptr;
    if (!KvGPathIsValid(path))
        return;
    // The caller's reference becomes the result's, so the count stays unchanged.
    if (!path->is_mutable) {
        *r_path = path;
        return;
    }
    // With no other holder left to edit it, the path is frozen in place without copying.
    if (path->references == 1) {
        path->is_mutable = false;
        *r_path = path;
        return;
    }
    KvGPathRef copy;
    if (!PathCopyInto(path, false, copy))
        return;
    KvGPathRelease(path);
    *r_path = copy;
}

void KvGPathMutableCopy(KvGPathRef path, KvGPathRef *r_path) {
    *r_path = nullptr;
    if (!KvGPathIsValid(path))
        return;
    KvGPathRef copy;
    if (PathCopyInto(path, true, copy))
        *r_path = copy;
}

void KvGPathMutableCopyAndRelease(KvGPathRef path, KvGPathRef *r_path) {
    KvGPathMutableCopy(path, r_path);
    // As in KvGPathCopyAndRelease, the caller keeps its reference when the copy fails.
    if (*r_path != nullptr)
        KvGPathRelease(path);
}

// Sub-paths are numbered from 0 by their move-to commands, and both first and last are included. A
// range that matches nothing gives an empty path and true.
bool KvGPathMutableCopySubpaths(KvGPathRef path, uint32_t first, uint32_t last, KvGPathRef *r_path) {
    *r_path = nullptr;
    if (!KvGPathIsValid(path))
        return false;
    KvGPathRef copy;
    if (!PathCreate(true, copy))
        return false;
    // The command and point ranges of sub-paths first .. last.
    size_t begin_command = path->command_count, end_command = path->command_count;
    // Starting every bound at the end handles both limits: a first beyond the final sub-path
    // leaves an empty range, and a last at or beyond it runs to the end of the path.
    size_t begin_point = path->point_count, end_point = path->point_count;
    int64_t subpath = -1;
    size_t point = 0;
    for (size_t i = 0; i < path->command_count; i++) {
        if (path->commands[i] == kKvGPathCommandMoveTo) {
            subpath++;
            // For move, line, close, move, line with first = last = 1, this sets begin_command to
            // 3 and begin_point to 2, because the close has no point. The ends stay at 5 and 4.
            if (subpath == first) {
                begin_command = i;
                begin_point = point;
            }
            // Widened to 64 bits so that the largest last does not wrap to 0.
            if (subpath == int64_t(last) + 1) {
                end_command = i;
                end_point = point;
                break;
            }
        }
        point += KvGPathCommandPointCount(path->commands[i]);
    }
    if (first <= last && begin_command < end_command &&
        !CopyGeometry(path, begin_command, end_command, begin_point, end_point, copy)) {
        KvGPathRelease(copy);
        return false;
    }
    *r_path = copy;
    return true;
}

bool KvGPathBeginMutation(KvGPathRef path) {
    if (path == nullptr || !path->valid)
        return false;
    // Trying to change an immutable path marks it invalid for everyone who shares it. A mutable
    // path is left as it is.
    path->valid = path->is_mutable;
    return path->is_mutable;
}

// The caller must already have passed KvGPathBeginMutation, since neither null nor mutability is
// checked here.
void KvGPathAppendMoveTo(KvGPathRef path, KvGPoint point) {
    if (!Reserve(path, 1, 1)) {
        path->valid = false;
        return;
    }
    path->commands[path->command_count++] = kKvGPathCommandMoveTo;
    path->points[path->point_count++] = point;
    path->subpath_start = point;
}

// The points must number what KvGPathCommandPointCount gives for the command and must not lie in
// the path's own array, which Reserve may move before they are copied. A line to (5, 5) on an
// empty path stores a move-to (0, 0) and then the line.
void KvGPathAppendSegment(KvGPathRef path, uint8_t command, const KvGPoint *points) {
    // A segment after a close, or on an empty path, starts where the last
    // sub-path started (the origin for an empty path).
    if (path->command_count == 0 || path->commands[path->command_count - 1] == kKvGPathCommandClose)
        KvGPathAppendMoveTo(path, path->command_count == 0 ? KvGPoint{0, 0} : path->subpath_start);
    uint32_t count = KvGPathCommandPointCount(command);
    // Tests valid again because the implied move-to may have failed.
    if (!path->valid || !Reserve(path, 1, count)) {
        path->valid = false;
        return;
    }
    path->commands[path->command_count++] = command;
    memcpy(path->points + path->point_count, points, count * sizeof(KvGPoint));
    path->point_count += count;
}

void KvGPathAppendClose(KvGPathRef path) {
    // Nothing is open on an empty path or straight after a close, so the call is ignored.
    if (path->command_count == 0 || path->commands[path->command_count - 1] == kKvGPathCommandClose)
        return;
    if (!Reserve(path, 1, 0)) {
        path->valid = false;
        return;
    }
    path->commands[path->command_count++] = kKvGPathCommandClose;
}

bool KvGPathCurrentPoint(KvGPathRef path, KvGPoint &r_point) {
    // On failure r_point keeps its value, which lets the arc code preset it to the origin.
    if (path->point_count == 0)
        return false;
    r_point = path->points[path->point_count - 1];
    return true;
}

void KvGPathMoveTo(KvGPathRef path, KvGPoint point) {
    if (KvGPathBeginMutation(path))
        KvGPathAppendMoveTo(path, point);
}

void KvGPathLineTo(KvGPathRef path, KvGPoint point) {
    if (KvGPathBeginMutation(path))
        KvGPathAppendSegment(path, kKvGPathCommandLineTo, &point);
}

void KvGPathQuadraticTo(KvGPathRef path, KvGPoint control, KvGPoint end) {
    KvGPoint points[2] = {control, end};
    if (KvGPathBeginMutation(path))
        KvGPathAppendSegment(path, kKvGPathCommandQuadraticTo, points);
}

void KvGPathCubicTo(KvGPathRef path, KvGPoint control_1, KvGPoint control_2, KvGPoint end) {
    KvGPoint points[3] = {control_1, control_2, end};
    if (KvGPathBeginMutation(path))
        KvGPathAppendSegment(path, kKvGPathCommandCubicTo, points);
}

void KvGPathCloseSubpath(KvGPathRef path) {
    if (KvGPathBeginMutation(path))
        KvGPathAppendClose(path);
}

void KvGPathAddLine(KvGPathRef path, KvGPoint start, KvGPoint end) {
    if (!KvGPathBeginMutation(path))
        return;
    // Starts a new sub-path even if the path already ends at start.
    KvGPathAppendMoveTo(path, start);
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &end);
}

static void AddPoints(KvGPathRef path, const KvGPoint *points, uint32_t count, bool closed) {
    if (!KvGPathBeginMutation(path))
        return;
    KvGPoint *copy = nullptr;
    // Working from a copy keeps the input readable even if it lies in the path's own array, which
    // the appends may move.
    if (count != 0 && !KvMemoryAllocateCopy(points, count * sizeof(KvGPoint), reinterpret_cast<void **>(&copy))) {
        path->valid = false;
        return;
    }
    for (uint32_t i = 0; i < count && path->valid; i++) {
        if (i == 0)
            KvGPathAppendMoveTo(path, copy[0]);
        else
            KvGPathAppendSegment(path, kKvGPathCommandLineTo, &copy[i]);
    }
    // Three points become move, line, line, close. A single point becomes a move-to and a close.
    if (closed && count != 0 && path->valid)
        KvGPathAppendClose(path);
    KvMemoryDeallocate(copy);
}

void KvGPathAddPolygon(KvGPathRef path, const KvGPoint *points, uint32_t count) {
    AddPoints(path, points, count, true);
}

void KvGPathAddPolyline(KvGPathRef path, const KvGPoint *points, uint32_t count) {
    AddPoints(path, points, count, false);
}

void KvGPathAddPath(KvGPathRef path, KvGPathRef other) {
    if (!KvGPathBeginMutation(path))
        return;
    // An invalid or null other path makes this one invalid too, so the error carries over to the
    // combined path.
    if (!KvGPathIsValid(other)) {
        path->valid = false;
        return;
    }
    // The other path may be this one: copy its current extent.
    if (!CopyGeometry(other, 0, other->command_count, 0, other->point_count, path))
        path->valid = false;
}

bool KvGPathTransform(KvGPathRef path, KvGAffineTransform transform) {
    // Tested directly instead of through KvGPathBeginMutation, so an immutable path is refused but
    // stays valid.
    if (!KvGPathIsValid(path) || !path->is_mutable)
        return false;
    for (size_t i = 0; i < path->point_count; i++)
        path->points[i] = KvGPointApplyAffineTransform(path->points[i], transform);
    // Must follow the points, or a segment added after a close would start at the old position.
    path->subpath_start = KvGPointApplyAffineTransform(path->subpath_start, transform);
    return true;
}

// Bounds the stored points, control points included, so the box can be larger than the curve. A
// quadratic from (0, 0) by (5, 10) to (10, 0) reports height 10 although the curve rises to 5.
bool KvGPathGetBoundingBox(KvGPathRef path, KvGRectangle *r_bounds) {
    if (!KvGPathIsValid(path))
        return false;
    if (path->point_count == 0) {
        *r_bounds = KvGRectangle{0, 0, 0, 0};
        return true;
    }
    float left = path->points[0].x, right = left, top = path->points[0].y, bottom = top;
    for (size_t i = 1; i < path->point_count; i++) {
        left = std::min(left, path->points[i].x);
        right = std::max(right, path->points[i].x);
        top = std::min(top, path->points[i].y);
        bottom = std::max(bottom, path->points[i].y);
    }
    *r_bounds = KvGRectangle{left, top, right - left, bottom - top};
    return true;
}

bool KvGPathGetCurrentPoint(KvGPathRef path, KvGPoint *r_point) {
    return path != nullptr && KvGPathCurrentPoint(path, *r_point);
}

bool KvGPathGetPreviousPoint(KvGPathRef path, KvGPoint *r_point) {
    // Takes the second last stored point whatever its command: the start after a line, the last
    // control point after a curve. The arc code uses it to find the direction of arrival.
    if (path == nullptr || path->point_count < 2)
        return false;
    *r_point = path->points[path->point_count - 2];
    return true;
}

// Within a squared distance of 2^-24 of the current point.
static bool SegmentIsDegenerate(KvGPoint current, const KvGPoint *points, uint32_t count) {
    // The limit is a distance of 1/4096. Each point has to be that close, so a curve that leaves
    // and returns to its start is kept. A NaN distance fails the comparison and counts as close.
    for (uint32_t i = 0; i < count; i++) {
        float dx = points[i].x - current.x, dy = points[i].y - current.y;
        if (dx * dx + dy * dy > 1.0f / 16777216)
            return false;
    }
    return true;
}

// Reports a tidied form of the path and returns false if the path is invalid or the callback stops
// the walk.
bool KvGPathIterate(KvGPathRef path, KvGPathIterateCallback callback, void *context) {
    if (!KvGPathIsValid(path))
        return false;
    KvGPoint move_point = {0, 0}, current = {0, 0};
    // A move-to is held back until a real segment follows, and a close is passed on only after
    // one, so sub-paths without visible extent are not reported.
    bool move_pending = false, has_segment = false;
    // The callback gets pointers into this array, so it must not change the path during the walk.
    const KvGPoint *points = path->points;
    for (size_t i = 0; i < path->command_count; i++) {
        uint8_t command = path->commands[i];
        uint32_t count = KvGPathCommandPointCount(command);
        switch (command) {
        case kKvGPathCommandMoveTo:
            move_point = current = points[0];
            move_pending = true;
            has_segment = false;
            break;
        case kKvGPathCommandClose:
            if (has_segment && !callback(context, kKvGPathCommandClose, nullptr, 0))
                return false;
            has_segment = false;
            current = move_point;
            break;
        default:
            // A tiny segment is dropped without moving current, so a run of tiny steps is measured
            // from the last reported point and shows up once it has gone far enough. The break
            // leaves just the switch, so its points are still skipped below.
            if (SegmentIsDegenerate(current, points, count))
                break;
            if (move_pending && !callback(context, kKvGPathCommandMoveTo, &move_point, 1))
                return false;
            move_pending = false;
            if (!callback(context, static_cast<KvGPathCommand>(command), points, count))
                return false;
            has_segment = true;
            current = points[count - 1];
            break;
        }
        points += count;
    }
    // Sent after a completed walk, even when nothing else was reported.
    return callback(context, kKvGPathCommandEnd, nullptr, 0);
}
