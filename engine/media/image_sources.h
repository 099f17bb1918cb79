// Where an image's picture comes from by name: "file:" and "binfile:"
// prefixes, network URLs, paths relative to the stack or the current
// folder, and density-tagged file sets (one logical name for files drawn at
// several screen densities: name@2x.png beside name.png).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvCachedImageRep;
class KvStack;

// A name's parts: base (to the density suffix or the extension), extension
// (from the first "." after the last "/"), tagged and the scale (1 untagged).
struct KvImageDensityName {
    KvStringRef base;      // a new reference
    KvStringRef extension; // a new reference
    bool tagged;
    float scale;
};
// False for the empty name.
bool KvImageParseDensityName(KvStringRef name, KvImageDensityName &r_parts);
void KvImageDensityNameFree(KvImageDensityName &x_parts);

// The representation of a "filename" value; success with none when no file
// is there. A network URL always gives one (fetched when first read).
bool KvImageRepCreateWithName(KvStringRef name, KvStack *stack, KvCachedImageRep *&r_rep);
// Absolute, then relative to the stack's file, then to the current folder.
bool KvImageRepCreateWithPath(KvStringRef path, KvStack *stack, KvCachedImageRep *&r_rep);
// The path joined to the resource folder of the extension whose handler is
// running (an empty folder leaves it as it is), then as a path; false with
// no running module or none among the loaded extensions.
bool KvImageRepCreateWithResourceFile(KvStringRef path, KvCachedImageRep *&r_rep);
// A tagged name gives exactly its density; an untagged one the set of all
// the densities found (false when none is).
bool KvImageRepCreateWithDensityPath(KvStringRef path, KvCachedImageRep *&r_rep);
// One density's file, looked up under its row's suffixes in order; success
// with none when no file exists, false for a scale without a row.
bool KvImageRepCreateForScale(KvStringRef base, KvStringRef extension, float scale, KvCachedImageRep *&r_rep);
