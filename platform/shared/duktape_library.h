// Duktape, opened by the script host when it starts instead of linked into
// the players: only the host child runs script, and loading and binding the
// library was part of every start of the player.
#pragma once

#include <duktape.h>

#define KV_DUKTAPE_FUNCTIONS(X)                                                                                  \
    X(duk_create_heap)                                                                                           \
    X(duk_destroy_heap)                                                                                          \
    X(duk_compile_raw)                                                                                           \
    X(duk_eval_raw)                                                                                              \
    X(duk_pcall)                                                                                                 \
    X(duk_get_top)                                                                                               \
    X(duk_set_top)                                                                                               \
    X(duk_pop_2)                                                                                                 \
    X(duk_is_undefined)                                                                                          \
    X(duk_is_function)                                                                                           \
    X(duk_get_uint)                                                                                              \
    X(duk_safe_to_lstring)                                                                                       \
    X(duk_push_lstring)                                                                                          \
    X(duk_push_uint)                                                                                             \
    X(duk_push_c_function)                                                                                       \
    X(duk_push_current_function)                                                                                 \
    X(duk_get_prop_string)                                                                                       \
    X(duk_put_prop_string)                                                                                       \
    X(duk_get_global_lstring)                                                                                    \
    X(duk_put_global_lstring)

// The functions the script host calls, under their own names.
struct KvDuktape {
#define KV_DUKTAPE_MEMBER(name) decltype(&::name) name;
    KV_DUKTAPE_FUNCTIONS(KV_DUKTAPE_MEMBER)
#undef KV_DUKTAPE_MEMBER
};

// Opens the library once; null when it or one of the functions is missing,
// and then on every later call too.
const KvDuktape *KvDuktapeGet();
