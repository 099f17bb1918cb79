/*
 * Carries styledText arrays between property access and a field. The getters export the whole text
 * or the target's range and write the array through storage; the setters read a value from storage
 * and give it to the field. When the field cannot deliver or accept, the context gets an error
 * status and a getter leaves storage unwritten. Setting a range takes more care than the rest, as
 * it builds the paragraphs first and then splices them in under a state bit.
 */
#include "engine/text/field_styled_text_rows.h"

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The cast is unchecked, so these functions may only serve properties whose target object is a
// field.
KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

// A failure already recorded on the context is kept rather than overwritten.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

} // namespace

template <bool kFormatted, bool kEffective>
void KvFieldGetStyledText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvArrayRef array = nullptr;
    if (!FieldOf(target)->exportAsStyledText(target.partId, 0, 0x7FFFFFFF, kFormatted, kEffective, array))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = KvValueRef(array);
}

void KvFieldSetStyledText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!FieldOf(target)->setStyledText(target.partId, *static_cast<KvValueRef *>(storage)))
        Fail(context);
}

template <bool kFormatted, bool kEffective>
void KvFieldGetStyledTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvArrayRef array = nullptr;
    if (!FieldOf(target)->exportAsStyledText(target.partId, target.start, target.finish, kFormatted, kEffective,
                                             array))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = KvValueRef(array);
}

void KvFieldSetStyledTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    KvAutoObjectHandle held(field);
    // The bit covers both the import and the replacement, so each way out has to clear it again as
    // long as the field still exists.
    field->changeState(kKvFieldStateSettingText, kKvFieldStateSettingText);
    KvParagraph *paragraphs = KvField::importStyledText(field, *static_cast<KvValueRef *>(storage));
    if (paragraphs == nullptr)
        paragraphs = KvField::textToParagraphs(field, kKvEmptyString);
    // Nothing has been replaced yet at this point, so a failure leaves the field's text as it was.
    if (paragraphs == nullptr) {
        field->changeState(0, kKvFieldStateSettingText);
        return Fail(context);
    }
    // Shared text is addressed as card 0, whichever part the target names.
    uint32_t cardId = field->getFlag(kKvFieldFlagSharedText) ? 0 : target.partId;
    field->replaceRange(paragraphs, cardId, target.start, target.finish, false);
    // What replaceRange sends may delete the field.
    if (held.isValid())
        field->changeState(0, kKvFieldStateSettingText);
}

// The header only declares the templates, so other sources link against these instantiations; a
// combination missing here would be an unresolved symbol there.
template void KvFieldGetStyledText<false, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledText<false, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledText<true, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledText<true, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledTextOfRange<false, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledTextOfRange<false, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledTextOfRange<true, false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetStyledTextOfRange<true, true>(KvExecutionContext &, const KvPropertyTarget &, void *);
