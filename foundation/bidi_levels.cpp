// Embedding-level resolution of one paragraph: explicit embeddings,
// overrides and isolates, then the weak, neutral and implicit rules over
// each level run.
#include "foundation/kv_bidi.h"

#include "foundation/bidi_internal.h"

namespace kv_bidi {
namespace {

// Turns the bidi classes of one paragraph into embedding levels in two passes. The first walks the
// text with a stack of embeddings and isolates, writing each unit's explicit level and marking the
// embedding controls as removed. The second cuts the text into stretches of equal level, resolves
// the classes of each in place and then raises the levels by the final classes. Both passes share
// the caller's classes and levels arrays, so the order of steps matters: each one reads what the
// one before it wrote.
enum : uint8_t {
    L = 0, R = 1, EN = 2, ES = 3, ET = 4, AN = 5, CS = 6, B = 7, S = 8, WS = 9, ON = 10,
    LRE = 11, LRO = 12, AL = 13, RLE = 14, RLO = 15, PDF = 16, NSM = 17, BN = 18,
    FSI = 19, LRI = 20, RLI = 21, PDI = 22,
};

// Consumed embedding controls take the class BN, so one test leaves out both them and genuine BN
// units.
constexpr uint8_t kRemoved = BN;
constexpr uint32_t kMaximumDepth = 125;
constexpr uint32_t kStackSize = 256;

enum : uint8_t { kOverrideNeutral = 0, kOverrideLeftToRight = 1, kOverrideRightToLeft = 2 };

struct StatusEntry {
    uint8_t level;
    uint8_t override_status;
    bool isolate;
};

// The next odd level: 0 becomes 1, while 1 and 2 both become 3.
uint8_t LeastOddAbove(uint8_t level) { return uint8_t((level + 1) | 1); }
// The next even level: 0 and 1 both become 2, while 2 becomes 4.
uint8_t LeastEvenAbove(uint8_t level) { return uint8_t((level + 2) & ~1); }

bool IsIsolateControl(uint8_t cls) { return cls == FSI || cls == LRI || cls == RLI || cls == PDI; }

bool IsNeutralOrIsolate(uint8_t cls) {
    return cls == B || cls == S || cls == WS || cls == ON || IsIsolateControl(cls);
}

// Strong direction for the neutral rules: numbers count as right to left.
uint8_t StrongDirection(uint8_t cls) { return cls == L ? L : R; }

void ResolveExplicit(const KvUnichar *units, uint32_t count, uint8_t paragraph_level, uint8_t *classes,
                     uint8_t *levels) {
    StatusEntry stack[kStackSize];
    uint32_t top = 0;
    // The bottom entry carries the paragraph level, so that closing every
    // embedding returns to it in right-to-left paragraphs too.
    stack[0] = {paragraph_level, kOverrideNeutral, false};
    // Controls that could not be pushed are counted, so that their closers use up the counts and
    // do not pop an outer control's entry.
    uint32_t overflow_isolates = 0;
    uint32_t overflow_embeddings = 0;
    uint32_t valid_isolates = 0;
    uint8_t current = paragraph_level;

    for (uint32_t i = 0; i < count; ++i) {
        uint8_t cls = classes[i];
        switch (cls) {
        case RLE:
        case LRE:
        case RLO:
        case LRO: {
            uint8_t level = (cls == RLE || cls == RLO) ? LeastOddAbove(current) : LeastEvenAbove(current);
            if (top < kMaximumDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
                uint8_t override_status = cls == RLO   ? kOverrideRightToLeft
                                          : cls == LRO ? kOverrideLeftToRight
                                                       : kOverrideNeutral;
                stack[++top] = {level, override_status, false};
                current = level;
            } else if (overflow_isolates == 0) {
                // Inside an overflowed isolate nothing is counted, since the PDI that closes it
                // ends its embeddings as well.
                ++overflow_embeddings;
            }
            classes[i] = kRemoved;
            levels[i] = current;
            break;
        }
        case RLI:
        case LRI:
        case FSI: {
            // The initiator itself stays at the outer level; only the text after it gets the
            // raised one.
            levels[i] = current;
            bool right_to_left = cls == RLI || (cls == FSI && FirstStrongDirection(units, count, i + 1) == 1);
            if (top < kMaximumDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
                uint8_t level = right_to_left ? LeastOddAbove(current) : LeastEvenAbove(current);
                stack[++top] = {level, kOverrideNeutral, true};
                current = level;
                ++valid_isolates;
            } else {
                ++overflow_isolates;
            }
            break;
        }
        case PDI:
            if (overflow_isolates > 0) {
                --overflow_isolates;
            } else if (valid_isolates > 0) {
                // Closing an isolate also closes the embeddings opened inside it, pushed or
                // overflowed. valid_isolates counts the isolate entries on the stack, so the loop
                // meets one before the bottom entry.
                overflow_embeddings = 0;
                while (!stack[top].isolate)
                    --top;
                --top;
                --valid_isolates;
                current = stack[top].level;
            }
            levels[i] = current;
            break;
        case PDF:
            // A PDF inside an overflowed isolate can only match an embedding that was not counted,
            // so it changes nothing. The last branch refuses to pop an isolate entry, which only a
            // PDI may close.
            if (overflow_isolates > 0) {
            } else if (overflow_embeddings > 0) {
                --overflow_embeddings;
            } else if (!stack[top].isolate && top > 0) {
                --top;
                current = stack[top].level;
            }
            classes[i] = kRemoved;
            levels[i] = current;
            break;
        case BN:
            levels[i] = current;
            break;
        case B:
            levels[i] = 0;
            break;
        default:
            levels[i] = current;
            if (stack[top].override_status == kOverrideLeftToRight)
                classes[i] = L;
            else if (stack[top].override_status == kOverrideRightToLeft)
                classes[i] = R;
            break;
        }
    }
}

// One level run: the indices of its characters that survive removal.
class RunSequence {
public:
    RunSequence(uint8_t *classes, const uint32_t *indices, uint32_t count, uint8_t level, uint8_t sos,
                uint8_t eos)
        : m_classes(classes), m_indices(indices), m_count(count), m_level(level), m_sos(sos), m_eos(eos) {}

    void Resolve(uint8_t *levels) {
        ResolveWeak();
        ResolveNeutral();
        ResolveImplicit(levels);
    }

private:
    // Position k counts surviving characters; the indices map it to the unit, so the rules see
    // neighbours across removed controls.
    uint8_t &At(uint32_t k) { return m_classes[m_indices[k]]; }

    // The nearest strong class before position k, or sos.
    uint8_t PrecedingStrong(uint32_t k, bool include_arabic) {
        while (k > 0) {
            uint8_t cls = At(--k);
            if (cls == L || cls == R || (include_arabic && cls == AL))
                return cls;
        }
        return m_sos;
    }

    // Each loop depends on the classes left by the loops before it. Numbers after AL must become
    // AN before AL itself is turned into R, and separators are joined to numbers only once that
    // choice between EN and AN is made.
    void ResolveWeak() {
        for (uint32_t k = 0; k < m_count; ++k) {
            if (At(k) != NSM)
                continue;
            // Going forwards lets a chain of marks copy one base: L NSM NSM becomes L L L. A mark
            // after an isolate control becomes ON.
            if (k == 0)
                At(k) = m_sos;
            else
                At(k) = IsIsolateControl(At(k - 1)) ? uint8_t(ON) : At(k - 1);
        }
        for (uint32_t k = 0; k < m_count; ++k)
            if (At(k) == EN && PrecedingStrong(k, true) == AL)
                At(k) = AN;
        for (uint32_t k = 0; k < m_count; ++k)
            if (At(k) == AL)
                At(k) = R;
        // Only a single separator joins two numbers: EN CS EN becomes EN EN EN, while EN CS CS EN
        // is left alone. The bound k + 1 keeps an empty run from wrapping below zero.
        for (uint32_t k = 1; k + 1 < m_count; ++k) {
            uint8_t before = At(k - 1);
            uint8_t after = At(k + 1);
            if (At(k) == ES && before == EN && after == EN)
                At(k) = EN;
            else if (At(k) == CS && before == after && (before == EN || before == AN))
                At(k) = before;
        }
        for (uint32_t k = 0; k < m_count;) {
            if (At(k) != ET) {
                ++k;
                continue;
            }
            uint32_t end = k;
            while (end < m_count && At(end) == ET)
                ++end;
            // The whole stretch of ET joins a number on either side, so ET ET EN becomes EN EN EN.
            bool adjacent_number = (k > 0 && At(k - 1) == EN) || (end < m_count && At(end) == EN);
            if (adjacent_number)
                for (uint32_t j = k; j < end; ++j)
                    At(j) = EN;
            k = end;
        }
        for (uint32_t k = 0; k < m_count; ++k)
            if (At(k) == ES || At(k) == ET || At(k) == CS)
                At(k) = ON;
        for (uint32_t k = 0; k < m_count; ++k)
            if (At(k) == EN && PrecedingStrong(k, false) == L)
                At(k) = L;
    }

    void ResolveNeutral() {
        uint8_t embedding = (m_level & 1) != 0 ? R : L;
        for (uint32_t k = 0; k < m_count;) {
            if (!IsNeutralOrIsolate(At(k))) {
                ++k;
                continue;
            }
            uint32_t end = k;
            while (end < m_count && IsNeutralOrIsolate(At(end)))
                ++end;
            // At the run's edges sos and eos stand in for the missing neighbour. A neutral stretch
            // between L and R takes the run's own direction: L at level 0, R at level 1.
            uint8_t before = k > 0 ? StrongDirection(At(k - 1)) : m_sos;
            uint8_t after = end < m_count ? StrongDirection(At(end)) : m_eos;
            uint8_t resolved = before == after ? before : embedding;
            for (uint32_t j = k; j < end; ++j)
                At(j) = resolved;
            k = end;
        }
    }

    void ResolveImplicit(uint8_t *levels) {
        for (uint32_t k = 0; k < m_count; ++k) {
            uint8_t cls = At(k);
            uint8_t &level = levels[m_indices[k]];
            // At level 0, R goes to 1 and numbers to 2; at level 1, R stays and L or numbers go to
            // 2.
            if ((level & 1) == 0) {
                if (cls == R)
                    level += 1;
                else if (cls == AN || cls == EN)
                    level += 2;
            } else if (cls == L || cls == EN || cls == AN) {
                level += 1;
            }
        }
    }

    uint8_t *m_classes;
    const uint32_t *m_indices;
    uint32_t m_count;
    uint8_t m_level;
    uint8_t m_sos;
    uint8_t m_eos;
};

uint8_t Parity(uint8_t level) { return (level & 1) != 0 ? R : L; }

// The level of the nearest character after end not removed; the paragraph
// level when there is none.
uint8_t FollowingLevel(const uint8_t *classes, const uint8_t *levels, uint32_t count, uint32_t end,
                       uint8_t paragraph_level) {
    for (uint32_t i = end; i < count; ++i)
        if (classes[i] != kRemoved)
            return levels[i];
    return paragraph_level;
}

} // namespace

void ResolveLevels(const KvUnichar *units, uint32_t count, uint8_t paragraph_level, uint8_t *classes,
                   uint8_t *levels, uint32_t *scratch) {
    ResolveExplicit(units, count, paragraph_level, classes, levels);

    // Runs are resolved left to right, so the level before a run is kept
    // from before the implicit rules raised it.
    uint8_t preceding_level = paragraph_level;
    for (uint32_t start = 0; start < count;) {
        uint8_t level = levels[start];
        uint32_t end = start;
        while (end < count && levels[end] == level)
            ++end;
        uint32_t kept = 0;
        // Removed units keep their explicit level, because the run writes levels only through
        // these indices.
        for (uint32_t i = start; i < end; ++i)
            if (classes[i] != kRemoved)
                scratch[kept++] = i;
        // The following run is still unresolved, so its explicit level can be read straight from
        // the array.
        uint8_t following_level = FollowingLevel(classes, levels, count, end, paragraph_level);
        // The higher of the two levels decides the edge: a level 0 run after a level 1 run starts
        // with sos R.
        uint8_t sos = Parity(preceding_level > level ? preceding_level : level);
        uint8_t eos = Parity(following_level > level ? following_level : level);
        RunSequence(classes, scratch, kept, level, sos, eos).Resolve(levels);
        // A run of removed units alone is no neighbour to the next run.
        if (kept > 0)
            preceding_level = level;
        start = end;
    }
}

} // namespace kv_bidi
