// A running move: an object sliding along a polyline of centre points, one
// segment at a time. The display device keeps the moves in a ring and steps
// them from the wait loop.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/engine_types.h"
#include "engine/objects/model/object_interface.h"

class KvMove : public KvDLListNode {
public:
    // Takes the points (allocated with KvMemoryAllocate).
    KvMove(KvObject *object, KvPoint *points, uint16_t count, bool waited);
    ~KvMove() override;

    KvObject *getObject() const { return KvObjectHandleGet(m_object); }
    KvMove *next() const { return static_cast<KvMove *>(Next()); }

    // The sum of the segments' lengths.
    double totalLength() const;
    // Makes segment i current: its delta, its end's top-left target and a
    // duration from the speed.
    void beginSegment(uint16_t segment);
    // The top-left that puts the object's centre on the point.
    KvPoint topLeftFor(const KvPoint &centre) const;

    KvObjectHandle *m_object;
    KvPoint *m_points;
    uint16_t m_lastPoint;
    uint16_t m_segment;
    int16_t m_targetX;
    int16_t m_targetY;
    double m_dx;
    double m_dy;
    double m_startTime;
    double m_duration;
    double m_speed;
    bool m_waited;
};

// Places the object's top-left at the point: stacks, cards and clips by
// their window, controls with a redraw.
void KvMovePlaceObject(KvObject *object, const KvPoint &topLeft);
