/*
 * Slides objects along polylines by elapsed time, not by a fixed step. addMove builds a KvMove,
 * fixes its speed and puts it in the screen's ring; stepMoves then works out each object's place
 * from the current time, goes on to later segments and takes ended moves out of the ring. Locking
 * stops the clock for the moves, and unlocking shifts their start times by the time spent locked.
 */
#include "engine/core/move_animation.h"

#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

double SegmentLength(const KvPoint &from, const KvPoint &to) {
    double dx = static_cast<double>(to.x) - from.x;
    double dy = static_cast<double>(to.y) - from.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Clamps before the cast, since converting a double outside the int16_t range is undefined. A
// value in range is cut towards zero: 10.9 gives 10 and -10.9 gives -10.
int16_t ToCoordinate(double value) {
    if (value < -32768.0)
        return -32768;
    if (value > 32767.0)
        return 32767;
    return static_cast<int16_t>(value);
}

} // namespace

// count must be at least 2: the last index is count - 1, and beginSegment(0) reads points 0 and 1.
// addMove checks this before constructing.
KvMove::KvMove(KvObject *object, KvPoint *points, uint16_t count, bool waited)
    : m_object(nullptr), m_points(points), m_lastPoint(static_cast<uint16_t>(count - 1)), m_segment(0),
      m_targetX(0), m_targetY(0), m_dx(0.0), m_dy(0.0), m_startTime(0.0), m_duration(0.0), m_speed(1.0),
      m_waited(waited) {
    KvObjectHandleAssign(m_object, object);
}

KvMove::~KvMove() {
    KvObjectHandleClear(m_object);
    KvMemoryDeallocate(m_points);
}

double KvMove::totalLength() const {
    double length = 0.0;
    for (uint16_t index = 0; index < m_lastPoint; index++)
        length += SegmentLength(m_points[index], m_points[index + 1]);
    return length;
}

// For a centre of (200, 100) and an object 100 wide and 40 high the result is (150, 80). The size
// is read anew on each call; an object that is gone counts as size zero.
KvPoint KvMove::topLeftFor(const KvPoint &centre) const {
    KvObject *object = getObject();
    KvRectangle rect = object != nullptr ? object->getRect() : KvRectangle{0, 0, 0, 0};
    return {ToCoordinate(static_cast<double>(centre.x) - rect.width / 2),
            ToCoordinate(static_cast<double>(centre.y) - rect.height / 2)};
}

void KvMove::beginSegment(uint16_t segment) {
    m_segment = segment;
    const KvPoint &from = m_points[segment];
    const KvPoint &to = m_points[segment + 1];
    m_dx = static_cast<double>(to.x) - from.x;
    m_dy = static_cast<double>(to.y) - from.y;
    KvPoint target = topLeftFor(to);
    m_targetX = target.x;
    m_targetY = target.y;
    // m_speed must be set before this runs. At speed 150 a segment of length 300 lasts 2; at
    // infinite speed it lasts 0.
    m_duration = SegmentLength(from, to) / m_speed;
}

void KvMovePlaceObject(KvObject *object, const KvPoint &topLeft) {
    KvRectangle rect = object->getRect();
    if (rect.x == topLeft.x && rect.y == topLeft.y)
        return;
    rect.x = topLeft.x;
    rect.y = topLeft.y;
    if (object->getTypeCode() < kKvObjectTypeFirstControl)
        object->setWindowRect(rect);
    else
        object->setRectWithRedraw(rect);
}

// --- the display device's moves ---

namespace {

KvMove *FindMove(KvMove *moves, KvObject *object) {
    if (moves == nullptr)
        return nullptr;
    KvMove *move = moves;
    do {
        if (move->getObject() == object)
            return move;
        move = move->next();
    } while (move != moves);
    return nullptr;
}

} // namespace

// Owns the points from the call on and frees them even when it refuses the move. An x_duration of
// zero asks for the default speed and receives the resulting duration.
void KvScreen::addMove(KvObject *object, KvPoint *points, uint16_t count, double &x_duration, bool waited) {
    if (object == nullptr || points == nullptr || count < 2) {
        KvMemoryDeallocate(points);
        return;
    }
    // An object has at most one move: a new one replaces the old, and no "moveStopped" is sent for
    // it.
    KvMove *previous = FindMove(m_moves, object);
    if (previous != nullptr)
        delete KvDLListRemove(previous, m_moves);

    KvMove *move = new (std::nothrow) KvMove(object, points, count, waited);
    if (move == nullptr) {
        KvMemoryDeallocate(points);
        return;
    }
    double length = move->totalLength();
    if (x_duration != 0.0) {
        move->m_speed = length / x_duration;
    } else {
        move->m_speed = g_moveSpeed != 0 ? g_moveSpeed : 1;
        x_duration = length / move->m_speed;
    }
    // A path of zero length has no speed: every segment takes no time.
    if (!(move->m_speed > 0.0))
        move->m_speed = INFINITY;
    move->beginSegment(0);
    KvMovePlaceObject(object, move->topLeftFor(points[0]));
    // While locked, the lock time serves as the start, so that the shift on unlocking lands on the
    // moment of unlocking: locked at 10, added at 12, unlocked at 15 gives 10 + 5 = 15.
    move->m_startTime = m_movesLocked ? m_lockTime : currentTime();
    KvDLListAppend(move, m_moves);
}

void KvScreen::stopMove(KvObject *object, bool jumpToEnd) {
    KvMove *move = FindMove(m_moves, object);
    if (move == nullptr)
        return;
    KvDLListRemove(move, m_moves);
    if (jumpToEnd && object != nullptr)
        KvMovePlaceObject(object, move->topLeftFor(move->m_points[move->m_lastPoint]));
    delete move;
}

void KvScreen::stepMoves(double now, double &r_wake) {
    if (m_movesLocked)
        return;
    r_wake = now + g_syncRate / 1000.0;
    if (m_moves == nullptr)
        return;

    // Walk a snapshot of the ring's order, as finished moves leave it.
    KvMove *finished = nullptr;
    KvMove *move = m_moves;
    // The end of the walk is fixed beforehand because moves leave the ring during it; for the same
    // reason the following move is read before the current one can be removed.
    KvMove *last = static_cast<KvMove *>(m_moves->Prev());
    for (bool done = false; !done;) {
        done = move == last;
        KvMove *following = move->next();
        KvObject *object = move->getObject();
        if (object == nullptr) {
            delete KvDLListRemove(move, m_moves);
            move = following;
            continue;
        }
        KvRectangle rect = object->getRect();
        double end = move->m_startTime + move->m_duration;
        // Positions are whole numbers, so the object can reach the target before its time is up.
        // The overshoot is then negative, and the unused time is added to the next segment.
        bool segmentDone = now >= end || (rect.x == move->m_targetX && rect.y == move->m_targetY);
        KvPoint position;
        double overshoot = 0.0;
        if (segmentDone) {
            position = {move->m_targetX, move->m_targetY};
            overshoot = now - end;
        } else {
            double fraction = (now - move->m_startTime) / move->m_duration;
            KvPoint start = move->topLeftFor(move->m_points[move->m_segment]);
            position = {ToCoordinate(start.x + move->m_dx * fraction), ToCoordinate(start.y + move->m_dy * fraction)};
        }
        if (position.x != rect.x || position.y != rect.y)
            KvMovePlaceObject(object, position);

        if (segmentDone && move->m_segment + 1 < move->m_lastPoint) {
            // Spends the overshoot on the segments that follow: 20 too late with a next segment of
            // 100 leaves -80, so that segment gets 80 from now. If the last segment is used up as
            // well, the duration turns negative and the next step ends the move.
            do {
                move->beginSegment(static_cast<uint16_t>(move->m_segment + 1));
                overshoot -= move->m_duration;
            } while (overshoot > 0.0 && move->m_segment + 1 < move->m_lastPoint);
            move->m_startTime = now;
            move->m_duration = -overshoot;
        } else if (segmentDone) {
            KvDLListRemove(move, m_moves);
            KvDLListAppend(move, finished);
        }
        move = following;
    }

    // Handlers of "moveStopped" may start or stop moves, so they run once
    // the walk is over.
    while (finished != nullptr) {
        KvMove *move = KvDLListRemove(finished, finished);
        // Looked up again for each move, since an earlier handler may have deleted the object. A
        // waited move ends without a message.
        KvObject *object = move->getObject();
        if (!move->m_waited && object != nullptr) {
            if (g_lockMessages)
                addMessageWithArgs(object, g_moveStoppedName, nullptr, nullptr);
            else
                object->message(g_moveStoppedName, nullptr);
        }
        delete move;
    }
}

void KvScreen::setMovesLocked(bool locked) {
    if (locked == m_movesLocked)
        return;
    double now = currentTime();
    if (locked) {
        m_lockTime = now;
    } else if (m_moves != nullptr) {
        KvMove *move = m_moves;
        do {
            // A move started at 8, locked at 10 and unlocked at 15 now starts at 13, so it has
            // still run for 2.
            move->m_startTime += now - m_lockTime;
            move = move->next();
        } while (move != m_moves);
    }
    m_movesLocked = locked;
}

bool KvScreen::listMovingObjects(KvStringRef &r_list) {
    KvStringRef list = nullptr;
    if (!KvStringCreateMutable(0, list))
        return false;
    bool first = true;
    if (m_moves != nullptr) {
        KvMove *move = m_moves;
        do {
            KvObject *object = move->getObject();
            KvStringRef id = nullptr;
            if (object != nullptr) {
                if (!object->getLongId(id) ||
                    !KvStringAppendFormat(list, first ? "%@" : "\n%@", id)) {
                    KvValueRelease(id);
                    KvValueRelease(list);
                    return false;
                }
                KvValueRelease(id);
                first = false;
            }
            move = move->next();
        } while (move != m_moves);
    }
    return KvStringCopyAndRelease(list, r_list);
}
