/*
 * Produces the engine's random numbers from a 48-bit linear congruential generator and answers
 * sines and versines from a table of whole degrees. Startup builds the table, picks a seed, stores
 * it in g_randomSeed and loads the generator from there. The generator's state is shared by all
 * callers, so each number drawn moves the sequence on for everyone.
 */
#include "engine/core/random.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/core/engine_globals.h"
#include "engine/core/system_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_system.h"

namespace {

constexpr uint32_t kAngleCount = 91;

struct AngleEntry {
    int16_t sine;
    int16_t versine;
};

struct AngleTable {
    AngleEntry entries[kAngleCount];
};

const AngleTable &Angles() {
    static const AngleTable table = [] {
        AngleTable built;
        double angle = 0;
        for (uint32_t degree = 0; degree < kAngleCount; degree++) {
            built.entries[degree].sine = int16_t(32767 * sin(angle));
            // The cosine is cut to an integer before the subtraction: 60 degrees gives 32767 -
            // 16383 = 16384, while the sine of 30 degrees is 16383.
            built.entries[degree].versine = int16_t(32767 - int16_t(32767 * cos(angle)));
            angle += 0.017453292519943295;
        }
        return built;
    }();
    return table;
}

// The 48-bit state and the multiplier, as 16-bit words from the lowest.
uint16_t s_state[3] = {0x330E, 0xABCD, 0x1234};
uint16_t s_multiplier[3] = {0xE66D, 0xDEEC, 0x0005};
uint16_t s_addend = 11;

// The seed fills the upper 32 bits and the lowest word is fixed, as in POSIX srand48, so equal
// seeds give equal sequences.
void Seed(uint32_t seed) {
    s_state[0] = 0x330E;
    s_state[1] = uint16_t(seed);
    s_state[2] = uint16_t(seed >> 16);
    s_multiplier[0] = 0xE66D;
    s_multiplier[1] = 0xDEEC;
    s_multiplier[2] = 0x0005;
    s_addend = 11;
}

// X = (a X + c) mod 2^48, word by word with carries.
void Step() {
    uint32_t product[3];
    // Right after seeding this is 58989 * 13070 + 11 = 770986241, which leaves 20737 as the low
    // word and carries 11764.
    uint32_t accumulator = uint32_t(s_multiplier[0]) * s_state[0] + s_addend;
    product[0] = accumulator & 0xFFFF;
    accumulator >>= 16;
    // Two 16-bit products together can pass 32 bits, hence the wider sum.
    uint64_t middle = uint64_t(accumulator) + uint32_t(s_multiplier[0]) * s_state[1] +
                      uint32_t(s_multiplier[1]) * s_state[0];
    product[1] = uint32_t(middle & 0xFFFF);
    middle >>= 16;
    uint64_t high = middle + uint32_t(s_multiplier[0]) * s_state[2] + uint32_t(s_multiplier[1]) * s_state[1] +
                    uint32_t(s_multiplier[2]) * s_state[0];
    product[2] = uint32_t(high & 0xFFFF);
    // Written back only now, because the sums above need the old words.
    for (uint32_t word = 0; word < 3; word++)
        s_state[word] = uint16_t(product[word]);
}

// A seed from the system's random data, else from the clock and process id.
uint32_t InitialSeed() {
    KvAutoData data;
    if (KvSRandomData(4, data.OutRef()) && KvDataGetLength(data) == 4) {
        uint32_t seed;
        memcpy(&seed, KvDataGetBytePtr(data), sizeof seed);
        return seed;
    }
    // Clears any error the failed request left, since the fallback below still yields a seed.
    KvErrorReset();
    uint32_t process = g_systemInterface != nullptr ? g_systemInterface->getProcessId() : 0;
    return uint32_t(time(nullptr)) + process + 1089730752u;
}

} // namespace

void KvEngineInitTables() {
    Angles();
    g_randomSeed = int32_t(InitialSeed());
    KvRandomReseed();
}

void KvRandomReseed() {
    // A new g_randomSeed has no effect until this runs.
    Seed(uint32_t(g_randomSeed));
}

double KvRandomNext() {
    Step();
    // The result is at least 0 and below 1; a state with only its top bit set gives 0.5.
    return ((s_state[0] / 65536.0 + s_state[1]) / 65536.0 + s_state[2]) / 65536.0;
}

uint32_t KvRandomInteger(uint32_t n) {
    // Gives 0 to n - 1, and 0 when n is 0; with n = 6, a draw of 0.5 gives 3.
    return uint32_t(KvRandomNext() * n);
}

int16_t KvAngleSine(uint32_t degree) {
    // The table covers 0 to 90 degrees, so callers must fold larger angles into that range first.
    return degree < kAngleCount ? Angles().entries[degree].sine : 0;
}

int16_t KvAngleVersine(uint32_t degree) {
    return degree < kAngleCount ? Angles().entries[degree].versine : 0;
}
