// The field's styledText rows: the whole text and a chunk's range as
// styledText arrays, plain or formatted, own or effective styles.
#pragma once

#include "engine/objects/model/property_table.h"

template <bool kFormatted, bool kEffective>
void KvFieldGetStyledText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetStyledText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kFormatted, bool kEffective>
void KvFieldGetStyledTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// A value that is no styledText array replaces the range by one empty
// paragraph.
void KvFieldSetStyledTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
