// Presses on links in a field's text: a press of a locked field (or with
// Control) on a character of a link run takes the whole link as the
// pressed link, drawn pressed while the pointer stays over it; released
// over it the link is visited and "linkClicked" goes out with its text.
// One press at a time, so one pressed link engine-wide.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"

class KvBlock;
class KvField;

// True when the character at the card point lies in a link run, which is
// now the pressed link.
bool KvFieldPressLink(KvField *field, int32_t x, int32_t y);
// The pointer moved: the pressed link is armed only while it is over it.
void KvFieldTrackLink(KvField *field, int32_t x, int32_t y);
// The release inside the field: an armed link is visited and announced
// (r_handled: "linkClicked" was handled). False when the field had no
// pressed link. The link is forgotten either way.
bool KvFieldReleaseLink(KvField *field, bool &r_handled);
// Forgets the field's pressed link, drawn unpressed again.
void KvFieldForgetLink(KvField *field);
// The pressed link widened to the whole link (the adjacent runs of the
// same link), its first and last runs and its rectangle in card
// coordinates; false when the field has no pressed link.
bool KvFieldGetPressedLink(KvField *field, KvRectangle &r_rect, KvBlock *&r_first, KvBlock *&r_last);
