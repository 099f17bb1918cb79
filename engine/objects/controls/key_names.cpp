/*
 * Translates between key names and key codes by walking one constant table from its first row, in
 * either direction. Several codes have two names, so the row order is part of the behaviour: the
 * earlier row supplies the name when going back from a code. "enter" gives 65421, for example, but
 * 65421 gives "kp_enter". There is no state besides the table, and the menu text parser uses the
 * name lookup for its accelerators.
 */
#include "engine/objects/controls/key_names.h"

#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// One table row. The name points to a string literal, so what KvKeyNameFromCode() returns stays
// valid for the whole run and must not be freed.
struct KeyName {
    const char *name;
    uint32_t code;
};

// Key codes are the X11 key symbols, except space and help.
constexpr KeyName kKeyNames[] = {
    {"f1", 65470},
    {"f2", 65471},
    {"f3", 65472},
    {"f4", 65473},
    {"f5", 65474},
    {"f6", 65475},
    {"f7", 65476},
    {"f8", 65477},
    {"f9", 65478},
    {"f10", 65479},
    {"f11", 65480},
    {"l1", 65480},
    {"f12", 65481},
    {"l2", 65481},
    {"f13", 65482},
    {"l3", 65482},
    {"f14", 65483},
    {"l4", 65483},
    {"f15", 65484},
    {"l5", 65484},
    {"f16", 65485},
    {"l6", 65485},
    {"f17", 65486},
    {"l7", 65486},
    {"f18", 65487},
    {"l8", 65487},
    {"f19", 65488},
    {"l9", 65488},
    {"f20", 65489},
    {"l10", 65489},
    {"f21", 65490},
    {"r1", 65490},
    {"f22", 65491},
    {"r2", 65491},
    {"f23", 65492},
    {"r3", 65492},
    {"f24", 65493},
    {"r4", 65493},
    {"f25", 65494},
    {"r5", 65494},
    {"f26", 65495},
    {"r6", 65495},
    {"f27", 65496},
    {"r7", 65496},
    {"f28", 65497},
    {"r8", 65497},
    {"f29", 65498},
    {"r9", 65498},
    {"f30", 65499},
    {"r10", 65499},
    {"f31", 65500},
    {"r11", 65500},
    {"f32", 65501},
    {"r12", 65501},
    {"r13", 65502},
    {"f33", 65502},
    {"f34", 65503},
    {"r14", 65503},
    {"f35", 65504},
    {"r15", 65504},
    {"backspace", 65288},
    {"tab", 65289},
    {"linefeed", 65290},
    {"clear", 65291},
    {"return", 65293},
    {"pause", 65299},
    {"scroll_lock", 65300},
    {"sys_req", 65301},
    {"escape", 65307},
    {"delete", 65535},
    {"home", 65360},
    {"left", 65361},
    {"up", 65362},
    {"right", 65363},
    {"down", 65364},
    {"end", 65367},
    {"page_up", 65365},
    {"pgup", 65365},
    {"page_down", 65366},
    {"pgdown", 65366},
    {"begin", 65368},
    {"select", 65376},
    {"print", 65377},
    {"execute", 65378},
    {"insert", 65379},
    {"undo", 65381},
    {"redo", 65382},
    {"menu", 65383},
    {"find", 65384},
    {"cancel", 65385},
    {"break", 65387},
    {"mode_switch", 65406},
    {"script_switch", 65406},
    {"num_lock", 65407},
    {"help", 0x1004FF6A},
    {"kp_space", 65408},
    {"kp_tab", 65417},
    {"kp_enter", 65421},
    {"enter", 65421},
    {"kp_f1", 65425},
    {"kp_f2", 65426},
    {"kp_f3", 65427},
    {"kp_f4", 65428},
    {"kp_begin", 65429},
    {"kp_home", 65430},
    {"kp_left", 65431},
    {"kp_up", 65432},
    {"kp_right", 65433},
    {"kp_down", 65434},
    {"kp_end", 65437},
    {"kp_insert", 65438},
    {"kp_delete", 65439},
    {"kp_page_up", 65435},
    {"kp_page_down", 65436},
    {"kp_equal", 65469},
    {"kp_multiply", 65450},
    {"kp_add", 65451},
    {"kp_separator", 65452},
    {"kp_subtract", 65453},
    {"kp_decimal", 65454},
    {"kp_divide", 65455},
    {"kp_0", 65456},
    {"kp_1", 65457},
    {"kp_2", 65458},
    {"kp_3", 65459},
    {"kp_4", 65460},
    {"kp_5", 65461},
    {"kp_6", 65462},
    {"kp_7", 65463},
    {"kp_8", 65464},
    {"kp_9", 65465},
    {"space", 32},
};

} // namespace

// Null and unknown names both give 0. A new row must therefore not use the code 0, or callers such
// as the menu parser would take its key for a missing one.
uint32_t KvKeyCodeFromName(KvStringRef name) {
    if (name == nullptr)
        return 0;
    for (const KeyName &row : kKeyNames)
        if (KvStringIsEqualToCString(name, row.name, kKvCompareCaseless))
            return row.code;
    return 0;
}

// The first match wins: 65480 gives "f11" because that row stands before "l1", but 65502 gives
// "r13", which stands before "f33". Moving rows changes these answers. Ordinary characters other
// than the space have no row, so 65 gives null.
const char *KvKeyNameFromCode(uint32_t code) {
    for (const KeyName &row : kKeyNames)
        if (row.code == code)
            return row.name;
    return nullptr;
}
