// The walk the rich-text writers share: the paragraphs and runs of a range
// of a paragraph list, each with its own attributes and its effective ones
// (the defaults laid under what it sets), and list numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/text/rich_text.h"

struct KvRichTextParagraphEvent {
    KvParagraph *paragraph = nullptr;
    // Own attributes; hasOwn when the paragraph has an attribute record.
    KvParagraphStyle own;
    bool hasOwn = false;
    KvParagraphStyle effective;
    // The number in its list of a numbered list paragraph, else 0.
    uint32_t listNumber = 0;
    bool first = false;
    bool last = false;
};

struct KvRichTextRunEvent {
    const KvUnichar *units = nullptr;
    uint32_t count = 0;
    KvRunStyle own;
    // Whether the run sets any attribute.
    bool hasOwn = false;
    KvRunStyle effective;
};

class KvRichTextVisitor {
public:
    virtual ~KvRichTextVisitor() = default;
    virtual void paragraphBegin(const KvRichTextParagraphEvent &event) = 0;
    virtual void run(const KvRichTextParagraphEvent &paragraph, const KvRichTextRunEvent &event) = 0;
    virtual void paragraphEnd(const KvRichTextParagraphEvent &event) = 0;
};

// Visits [start, end) of the list (field-relative units, one per line end).
// A range that is empty and starts in a paragraph without attributes visits
// nothing. False only when memory runs out.
bool KvRichTextWalk(KvParagraph *paragraphs, int32_t start, int32_t end, const KvRichTextDefaults &defaults,
                    KvRichTextVisitor &visitor);

// The style laid over the defaults: each value the own style sets replaces
// the default's and carries its presence flag.
KvRunStyle KvRichTextOverlayRun(const KvRunStyle &defaults, const KvRunStyle &own);
KvParagraphStyle KvRichTextOverlayParagraph(const KvParagraphStyle &defaults, const KvParagraphStyle &own);
