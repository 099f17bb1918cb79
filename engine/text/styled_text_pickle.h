// Styled-text pickles: the clipboard's own form of styled text, one
// KvStyledText holder pickled as an object, and its conversions to and
// from the other forms the clipboard carries. The exports go through the
// template field, whose settings are the defaults of the text. Each returns
// a new value, or none when the pickle cannot be read or the conversion
// gives nothing. Main thread only.
#pragma once

#include "foundation/kv_base.h"

class KvObject;
class KvParagraph;

// The list (taken, whatever the outcome) in a holder placed under the
// parent, pickled.
KvDataRef KvStyledTextPickleFromParagraphs(KvParagraph *paragraphs, KvObject *parent);
// The pickle's paragraphs, read in the context of the owner's stack and
// given to the owner.
KvParagraph *KvStyledTextPickleToParagraphs(KvDataRef pickle, KvObject *owner);

// The text with list labels.
KvStringRef KvStyledTextPickleToText(KvDataRef pickle);
// A paragraph per line-feed-separated piece.
KvDataRef KvStyledTextPickleFromText(KvStringRef text);
// RTF bytes as the writer makes them.
KvDataRef KvStyledTextPickleToRtf(KvDataRef pickle);
// RTF bytes read as they are.
KvDataRef KvStyledTextPickleFromRtf(KvDataRef rtf);
KvStringRef KvStyledTextPickleToHtml(KvDataRef pickle);
// The characters of the string read as HTML.
KvDataRef KvStyledTextPickleFromHtml(KvStringRef html);
// The styledText array of the whole text.
KvArrayRef KvStyledTextPickleToArray(KvDataRef pickle);
// None when the value is no styledText array.
KvDataRef KvStyledTextPickleFromArray(KvValueRef array);
