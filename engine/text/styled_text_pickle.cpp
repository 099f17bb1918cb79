/*
 * Converts the pickled form of styled text to and from paragraph lists, and through those lists to
 * and from text, RTF, HTML and arrays. Imports parse their input into a list and hand it to
 * KvStyledTextPickleFromParagraphs, which takes ownership. Exports unpack the pickle into a
 * temporary list held by PickledParagraphs and pass it to an exporter of the template field, so
 * without that field they yield null. g_templates.field, g_defaultStack and g_objectPickleObjects
 * must be set up beforehand.
 */
#include "engine/text/styled_text_pickle.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/object_pickle.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/styled_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

KvField *TemplateField() {
    KvObject *field = g_templates.field;
    // The type check guards the cast; a template that is unset or of another type reads as null.
    return field != nullptr && field->getType() == kKvObjectTypeField ? static_cast<KvField *>(field) : nullptr;
}

KvObject *TemplateParent() {
    KvField *field = TemplateField();
    return field != nullptr ? field->getParent() : nullptr;
}

// Deletes every object of a pickle's list.
void DeleteObjects(KvObject *&x_objects) {
    while (x_objects != nullptr) {
        // Unlinking moves the head on, so the object is kept in a local and destroyed once it is
        // out of the list.
        KvObject *object = x_objects;
        KvDLListRemove(object, x_objects);
        g_objectPickleObjects->destroy(object);
    }
}

// Holds the paragraphs a pickle carries for one conversion.
class PickledParagraphs {
public:
    PickledParagraphs(KvDataRef pickle, KvObject *owner)
        : m_paragraphs(KvStyledTextPickleToParagraphs(pickle, owner)) {}
    ~PickledParagraphs() { KvParagraphListDelete(m_paragraphs); }
    // A copy would delete the same list a second time.
    PickledParagraphs(const PickledParagraphs &) = delete;
    PickledParagraphs &operator=(const PickledParagraphs &) = delete;
    KvParagraph *get() const { return m_paragraphs; }

private:
    KvParagraph *m_paragraphs;
};

} // namespace

KvDataRef KvStyledTextPickleFromParagraphs(KvParagraph *paragraphs, KvObject *parent) {
    if (paragraphs == nullptr)
        return nullptr;
    auto *holder = new (std::nothrow) KvStyledText();
    if (holder == nullptr) {
        // No holder exists to own the list at this point, so it is freed here.
        KvParagraphListDelete(paragraphs);
        return nullptr;
    }
    holder->setOwner(parent);
    // The paragraphs arrive with the parent their parser gave them, none for plain text, and must
    // point at the holder before it is encoded.
    KvParagraphEach(paragraphs, [holder](KvParagraph *paragraph) { paragraph->setParent(holder); });
    holder->setParagraphs(paragraphs);
    KvDataRef pickle = nullptr;
    if (!KvObjectPickleEncode(holder, 0, pickle))
        pickle = nullptr;
    delete holder;
    return pickle;
}

KvParagraph *KvStyledTextPickleToParagraphs(KvDataRef pickle, KvObject *owner) {
    if (pickle == nullptr)
        return nullptr;
    KvObject *stack = owner != nullptr ? owner->getStack() : nullptr;
    KvObject *objects = nullptr;
    if (!KvObjectPickleRead(pickle, stack, objects))
        return nullptr;
    KvParagraph *paragraphs = nullptr;
    // visitSelf calls the method for the object's own type, so the cast is made only for a styled
    // text and found stays null for anything else.
    struct Holder final : KvObjectVisitor {
        KvStyledText *found = nullptr;
        bool onStyledText(KvObject *object) override {
            found = static_cast<KvStyledText *>(object);
            return true;
        }
    } holder;
    objects->visitSelf(&holder);
    // Taking the paragraphs out first keeps them alive when the objects, holder included, are
    // destroyed below.
    if (holder.found != nullptr)
        paragraphs = holder.found->takeParagraphs(owner);
    DeleteObjects(objects);
    return paragraphs;
}

KvStringRef KvStyledTextPickleToText(KvDataRef pickle) {
    KvField *field = TemplateField();
    PickledParagraphs paragraphs(pickle, field);
    KvStringRef text = nullptr;
    if (field == nullptr || paragraphs.get() == nullptr ||
        !field->exportParagraphsAsFormattedText(paragraphs.get(), 0, kKvRichTextEnd, text))
        return nullptr;
    return text;
}

KvDataRef KvStyledTextPickleFromText(KvStringRef text) {
    // Null is read as empty text here, while the RTF and HTML imports return null for it.
    return KvStyledTextPickleFromParagraphs(KvField::textToParagraphs(nullptr, text != nullptr ? text : kKvEmptyString),
                                            nullptr);
}

KvDataRef KvStyledTextPickleToRtf(KvDataRef pickle) {
    KvField *field = TemplateField();
    PickledParagraphs paragraphs(pickle, field);
    KvAutoString rtf;
    if (field == nullptr || paragraphs.get() == nullptr ||
        !field->exportAsRtfText(paragraphs.get(), 0, kKvRichTextEnd, rtf.OutRef()))
        return nullptr;
    KvNativeChar *bytes = nullptr;
    uint32_t count = 0;
    KvDataRef data = nullptr;
    if (!KvStringConvertToNative(rtf, bytes, count) ||
        !KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), count, data))
        data = nullptr;
    // The native bytes are a separate allocation, freed on both outcomes and only after the data
    // has been built from them.
    KvMemoryDeallocate(bytes);
    return data;
}

KvDataRef KvStyledTextPickleFromRtf(KvDataRef rtf) {
    if (rtf == nullptr)
        return nullptr;
    KvObject *parent = TemplateParent();
    return KvStyledTextPickleFromParagraphs(KvRtfToParagraphs(parent, KvDataGetBytePtr(rtf), KvDataGetLength(rtf)),
                                            parent);
}

KvStringRef KvStyledTextPickleToHtml(KvDataRef pickle) {
    KvField *field = TemplateField();
    PickledParagraphs paragraphs(pickle, field);
    KvAutoData html;
    KvStringRef text = nullptr;
    // The exporter yields encoded bytes, so a second step decodes them from the native encoding;
    // if either fails the result is null.
    if (field == nullptr || paragraphs.get() == nullptr ||
        !field->exportAsHtmlText(paragraphs.get(), 0, kKvRichTextEnd, false, html.OutRef()) ||
        !KvStringDecode(html, KvTextEncodingGetNative(), false, text))
        return nullptr;
    return text;
}

KvDataRef KvStyledTextPickleFromHtml(KvStringRef html) {
    if (html == nullptr)
        return nullptr;
    KvObject *parent = TemplateParent();
    return KvStyledTextPickleFromParagraphs(KvHtmlTextToParagraphs(parent, html), parent);
}

KvArrayRef KvStyledTextPickleToArray(KvDataRef pickle) {
    KvField *field = TemplateField();
    PickledParagraphs paragraphs(pickle, field);
    KvArrayRef array = nullptr;
    if (field == nullptr || paragraphs.get() == nullptr ||
        !field->exportAsStyledText(paragraphs.get(), 0, kKvRichTextEnd, false, false, array))
        return nullptr;
    return array;
}

KvDataRef KvStyledTextPickleFromArray(KvValueRef array) {
    // Arrays are imported under the default stack, not under the template field's parent as RTF
    // and HTML are.
    KvObject *parent = KvObjectHandleGet(g_defaultStack);
    return KvStyledTextPickleFromParagraphs(KvField::importStyledText(parent, array), parent);
}
