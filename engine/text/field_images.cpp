// The field as a user of the images its text shows: the image tells it of
// new pictures and of going away, and the shown text follows.
#include "engine/text/field.h"
#include "engine/text/paragraph.h"

namespace {

// True when some run of the shown text shows the image; with clear those
// runs forget it.
bool ShownTextShows(KvParagraph *paragraphs, KvObject *image, bool clear) {
    if (paragraphs == nullptr)
        return false;
    bool shows = false;
    KvParagraph *paragraph = paragraphs;
    do {
        shows |= paragraph->imageDeleted(image, clear);
        paragraph = paragraph->next();
    } while (paragraph != paragraphs);
    return shows;
}

} // namespace

bool KvField::imageChanged(KvObject *image, bool deleting) {
    if (deleting)
        return imageDeleted(image);
    if (!ShownTextShows(m_paragraphs, image, false))
        return false;
    relayout(true);
    redrawAll();
    return true;
}

bool KvField::imageDeleted(KvObject *image) {
    if (!ShownTextShows(m_paragraphs, image, true))
        return false;
    relayout(true);
    redrawAll();
    return true;
}
