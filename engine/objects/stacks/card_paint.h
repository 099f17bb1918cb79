// The card's side of painting.
#pragma once

#include <cstdint>

class KvCard;

// A paint tool pressed on the card where no control is: a new image over
// the card's rectangle takes the press.
bool KvCardCreatePaintImage(KvCard *card, uint32_t button);
