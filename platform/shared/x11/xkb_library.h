// xkbcommon and its X11 half, opened when a keymap is first needed instead
// of linked in: with XCB and what it brings they were eight of the shared
// objects the loader mapped on every start of the player, also for scripts
// that never see a key.
#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#define KV_XKB_FUNCTIONS(X)                                                                                      \
    X(xkb_context_new)                                                                                           \
    X(xkb_context_unref)                                                                                         \
    X(xkb_keymap_new_from_names)                                                                                 \
    X(xkb_keymap_ref)                                                                                            \
    X(xkb_keymap_unref)                                                                                          \
    X(xkb_keymap_key_by_name)                                                                                    \
    X(xkb_keymap_key_get_name)                                                                                   \
    X(xkb_keymap_mod_get_index)                                                                                  \
    X(xkb_state_new)                                                                                             \
    X(xkb_state_unref)                                                                                           \
    X(xkb_state_update_mask)                                                                                     \
    X(xkb_state_key_get_one_sym)                                                                                 \
    X(xkb_state_key_get_utf8)                                                                                    \
    X(xkb_state_key_get_utf32)                                                                                   \
    X(xkb_compose_table_new_from_locale)                                                                         \
    X(xkb_compose_table_unref)                                                                                   \
    X(xkb_compose_state_new)                                                                                     \
    X(xkb_compose_state_unref)                                                                                   \
    X(xkb_compose_state_reset)                                                                                   \
    X(xkb_compose_state_feed)                                                                                    \
    X(xkb_compose_state_get_status)                                                                              \
    X(xkb_compose_state_get_utf8)

#define KV_XKB_X11_FUNCTIONS(X)                                                                                  \
    X(xkb_x11_setup_xkb_extension)                                                                               \
    X(xkb_x11_get_core_keyboard_device_id)                                                                       \
    X(xkb_x11_keymap_new_from_device)

#define KV_XKB_MEMBER(name) decltype(&::name) name;

// The keymap, state and compose functions, under their own names.
struct KvXkb {
    KV_XKB_FUNCTIONS(KV_XKB_MEMBER)
};

// The functions that read an X server's keymap.
struct KvXkbX11 {
    KV_XKB_X11_FUNCTIONS(KV_XKB_MEMBER)
};

#undef KV_XKB_MEMBER

// Each opens its library once; null when it or one of the functions is
// missing, and then on every later call too. A keymap exists only once
// KvXkbGet has answered the table, so code holding one may use it unchecked.
const KvXkb *KvXkbGet();
const KvXkbX11 *KvXkbX11Get();

// The tables for code that holds a keymap or has checked the getters above.
inline const KvXkb &KvXkbLoaded() { return *KvXkbGet(); }
inline const KvXkbX11 &KvXkbX11Loaded() { return *KvXkbX11Get(); }
