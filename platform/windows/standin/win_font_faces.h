// Which faces halvex-win has, over the shared face table: a name is
// installed when the table marks it for Windows (on its Liberation or DejaVu
// family) or a Fontconfig family has exactly that name (aliases do not
// count). Both GDI and DirectWrite choose faces here.
#pragma once

#include <string>
#include <vector>

#include "platform/shared/fonts/font_faces.h"

enum class KvStandinFontStyle { kNormal, kOblique, kItalic };

// GDI's face for a name no installed face has.
extern const char *const kKvStandinDefaultFamily;

// The Fontconfig family behind an installed name and the name as the face
// has it (the table's, or the family's); false when not installed.
bool KvStandinInstalledFamily(const std::string &name, bool with_added_files, std::string &r_family,
                              std::string &r_name);
// The installed family's face nearest the weight (1-1000; 400 to 500 look
// up to 500 first, then down, then up) and style (italic and oblique stand
// in for each other); null when the name is not installed.
KvFontFace *KvStandinFaceOfFamily(const std::string &name, bool with_added_files, int weight,
                                  KvStandinFontStyle style);
// The table's Windows names, then each Fontconfig family once, in that
// order; the application fonts' families only when asked.
std::vector<std::string> KvStandinInstalledFamilies(bool with_added_files);
// Of the candidates, the face nearest the weight and style as above; null
// for none.
const KvFontFaceInfo *KvStandinNearestFace(const std::vector<const KvFontFaceInfo *> &candidates, int weight,
                                           KvStandinFontStyle style);
