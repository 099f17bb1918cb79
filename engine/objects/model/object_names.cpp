/*
 * Builds the text that names an object, for the name and id codes of object_names.h. The plain,
 * short and abbreviated forms come from the object alone. The long forms climb the owner chain by
 * recursion, each object putting its own part and " of " before its owner's text. The climb ends
 * at a stack that has a file, is unnamed or is a main stack, or at an object without an owner.
 * What the text needs to know of stacks comes through g_stackNaming, which may be null.
 */
#include "engine/objects/model/object_names.h"

#include <cctype>
#include <string>

#include "engine/objects/model/object.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

KvStackNaming *g_stackNaming = nullptr;

namespace {

// The type word, with the card-addressing prefix for controls in stacks
// that ask for it.
std::string TypeWord(KvObject *object) {
    std::string word = object->getTypeString();
    KvObject *owner = object->getOwner();
    // The owner test also covers the owner->getType() call at the end, which would otherwise go
    // through a null pointer.
    if (object->getType() < kKvObjectTypeButton || owner == nullptr || g_stackNaming == nullptr)
        return word;
    KvObject *stack = object->getStack();
    if (stack == nullptr || !g_stackNaming->usesCardAddressing(stack))
        return word;
    // A type word "button" becomes "bkgnd button" inside a group and "card button" under any other
    // owner.
    return std::string(owner->getType() == kKvObjectTypeGroup ? "bkgnd" : "card") + " " + word;
}

bool IsMainStack(KvObject *stack) {
    return g_stackNaming == nullptr || g_stackNaming->isMainStack(stack);
}

} // namespace

bool KvObject::formatNameProperty(uint32_t code, KvStringRef &r_text) {
    bool unnamed = KvNameIsEmpty(m_name);
    switch (code) {
    case kKvNameCodeName:
    case kKvNameCodeAbbreviatedName:
        // An unnamed object with id 1003 and type word "button" answers "button id 1003" for each
        // of the name forms, the short one included.
        if (unnamed)
            return formatNameProperty(kKvNameCodeAbbreviatedId, r_text);
        return KvStringFormat(r_text, "%s \"%@\"", TypeWord(this).c_str(), m_name);
    case kKvNameCodeShortName:
        if (unnamed)
            return formatNameProperty(kKvNameCodeAbbreviatedId, r_text);
        return KvStringCopy(KvNameGetString(m_name), r_text);
    case kKvNameCodeId:
    case kKvNameCodeShortId:
        return KvStringFormat(r_text, "%u", m_id);
    case kKvNameCodeAbbreviatedId:
        return KvStringFormat(r_text, "%s id %d", TypeWord(this).c_str(), int32_t(m_id));
    case kKvNameCodeLongName:
    case kKvNameCodeLongId:
    case kKvNameCodeLongNameInValue:
        break;
    default:
        return false;
    }

    if (getType() == kKvObjectTypeStack) {
        if (code != kKvNameCodeLongNameInValue && g_stackNaming != nullptr) {
            KvAutoString path(g_stackNaming->copyFilePath(this));
            if (path)
                return KvStringFormat(r_text, "stack \"%@\"", path.Get());
        }
        if (unnamed)
            return KvStringCopy(kKvEmptyString, r_text);
        if (IsMainStack(this))
            return KvStringFormat(r_text, "stack \"%@\"", m_name);
        // A substack goes on by its name even for the long id, and its owner answers as for the
        // long name, so with its file path if it has one.
        code = kKvNameCodeLongName;
    }

    bool byId = code == kKvNameCodeLongId || unnamed;
    KvObject *owner = getOwner();
    if (owner == nullptr) {
        std::string word = getTypeString();
        // toupper is undefined for negative values, hence the cast. A type word "button" gives
        // "the templateButton".
        if (!word.empty())
            word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
        return KvStringFormat(r_text, "the template%s", word.c_str());
    }

    KvAutoString ownerText;
    // The owner's text is made first, since a failure anywhere up the chain fails the whole form.
    // A long name reads like: button "OK" of card "Main" of stack "Tools".
    if (!owner->formatNameProperty(code, ownerText.OutRef()))
        return false;
    std::string word = TypeWord(this);
    if (getType() == kKvObjectTypeGroup && owner->getType() == kKvObjectTypeStack)
        word = "bkgnd";
    if (byId)
        return KvStringFormat(r_text, "%s id %d of %@", word.c_str(), int32_t(m_id), ownerText.Get());
    return KvStringFormat(r_text, "%s \"%@\" of %@", word.c_str(), m_name, ownerText.Get());
}
