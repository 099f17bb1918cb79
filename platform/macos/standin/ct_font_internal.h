// The font stand-in's fonts over the shared face table, shared by its
// sources.
#pragma once

#include <string>

#include "platform/macos/standin/ct_standin.h"
#include "platform/shared/fonts/font_faces.h"

struct KvCTFont {
    int references;
    KvFontFace *face;
    double size;
    // What CTFontCopyFullName answers: the face's full name, the name asked
    // for a face found through the substitute table, empty for the
    // last-resort face.
    std::string fullName;
};

CTFontRef KvCTFontCreateForFace(KvFontFace *face, double size);
// The face's traits as CoreText names them.
CTFontSymbolicTraits KvCTFaceTraits(const KvFontFace *face);
