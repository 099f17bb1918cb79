// A stack: a document and its window. It owns its cards, every control
// shown on them, its clips and, for a main stack, its substacks; its id
// member is the counter from which its objects take their ids.
#pragma once

#include <cstdint>

#include "engine/objects/card.h"
#include "engine/objects/object.h"
#include "engine/objects/stack_lookup.h"
#include "foundation/kv_string_edit.h"

class KvControl;

constexpr uint32_t kKvStackFirstId = 1001;
constexpr uint32_t kKvStackFlagsDefault = 0x1000840 | 0x200000;
constexpr uint16_t kKvStackDecorationsDefault = 0x21F;

// Stack state bits.
enum : uint32_t {
    kKvStackStateMarkedCardsOnly = 1u << 17,
    kKvStackStateIconic = 1u << 18,
    kKvStackStateClosing = 1u << 22,
    kKvStackStateDeleting = 1u << 24,
    kKvStackStateTitleChanged = 1u << 26,
};

// Bits of the second state word.
enum : uint32_t {
    kKvStackState2ResourcesHeld = 1u << 22,
    kKvStackState2HasBehaviours = 1u << 23,
};

// Bits of the third flags byte.
enum : uint8_t {
    kKvStackFlags3MenuPanel = 0x1,
    kKvStackFlags3ScriptOnly = 0x2,
};

class KvStack : public KvObject {
public:
    KvStack();
    // A deep copy keeping every object id; unnamed copies get a name from
    // the time.
    KvStack(const KvStack &source);
    ~KvStack() override;

    // --- overrides ---
    uint32_t getType() override { return kKvObjectTypeStack; }
    const char *getTypeString() override { return "stack"; }
    bool visitSelf(KvObjectVisitor *visitor) override;
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    bool deleteObject() override;
    void removeReferences() override;
    bool canDelete() override { return canDeleteChecked(true); }
    KvObject *getStack() override { return this; }
    KvObject *getCurrentCard() override;
    uint32_t getThemeControlType() override;
    uint32_t takeNextId() override { return newObjectId(); }

    // Execution error 347 with the long name when refused.
    bool canDeleteChecked(bool checkCantDelete);
    // Makes a pasted stack a new main stack with a free name.
    void pasteAsNew();

    // --- accessors ---
    uint32_t getWindowMode() const;
    uint32_t getStyle() const { return m_flags & 7; }
    bool isIconic() const { return getStateFlag(kKvStackStateIconic); }
    bool isEditingBackground() const { return m_editedBackground != nullptr; }
    bool isScriptOnly() const { return (m_flags3 & kKvStackFlags3ScriptOnly) != 0; }
    void setScriptOnly(bool on);
    KvLineEndingStyle getLineEnding() const { return m_lineEnding; }
    void setLineEnding(KvLineEndingStyle style) { m_lineEnding = style; }
    // Borrowed; none for a stack never saved.
    KvStringRef getFileName() const { return m_fileName; }
    void setFileName(KvStringRef path);
    KvStringRef getTitle() const { return m_title; }
    uint16_t getDecorations() const { return m_decorations; }
    uint16_t getMinWidth() const { return m_minWidth; }
    uint16_t getMinHeight() const { return m_minHeight; }
    uint16_t getMaxWidth() const { return m_maxWidth; }
    uint16_t getMaxHeight() const { return m_maxHeight; }
    KvRectangle getStoredRect() const { return m_rect; }
    uint32_t getState2() const { return m_state2; }
    bool setState2Bit(bool on, uint32_t bit);
    void setMarkedCardsOnly() { changeState(kKvStackStateMarkedCardsOnly, kKvStackStateMarkedCardsOnly); }
    void clearMarkedCardsOnly() { changeState(0, kKvStackStateMarkedCardsOnly); }
    void setBackgroundFilter(KvObject *group) { m_backgroundFilter = group != nullptr ? group->getId() : 0; }
    void clearBackgroundFilter() { m_backgroundFilter = 0; }
    int32_t getScrollOffset() const { return m_scrollOffset; }
    bool cardHasObject(uint32_t cardId, uint32_t objectId);
    void setParentWindowStack(KvStack *stack);
    KvStack *getParentWindowStack();
    void holdResourcesForSubstacks(bool force);
    void releaseResourcesForSubstacks(bool force);
    KvStack *isRelatedStackNamed(uint32_t type, KvNameRef name);
    KvStack *isStackWithId(uint32_t type, uint32_t id, bool alternate);
    bool forEachInFamily(bool (*callback)(KvStack *stack, void *data), void *data);

    KvCard *getCards() const { return m_cards; }
    KvControl *getControls() const { return m_controls; }
    KvStack *getSubstacks() const { return m_substacks; }
    KvObject *getAudioClips() const { return m_audioClips; }
    KvObject *getVideoClips() const { return m_videoClips; }

    // --- substacks ---
    void appendSubstack(KvStack *substack);
    void removeSubstack(KvStack *substack);
    // The stack itself when it is a main stack, else its owner.
    KvStack *getMainStack();

    // --- counting and lookups (stack_lookup.cpp) ---
    void countObjects(uint32_t type, KvObject *upTo, uint32_t &r_count);
    KvCard *getCard(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvCard *findCardById(uint32_t id);
    KvCard *getCardByName(KvNameRef name);
    KvCard *getCardById(uint32_t id);
    KvCard *getCardByIdCached(uint32_t id);
    void appendCard(KvCard *card);
    void removeCard(KvCard *card);
    void setCardPosition(KvCard *card, uint32_t number);
    void setCurrentCard(KvCard *card);

    KvControl *getBackground(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvControl *getBackgroundByOrdinal(uint32_t ordinal) { return getBackground(ordinal, nullptr, kKvObjectTypeGroup); }
    KvControl *getBackgroundById(uint32_t id);
    KvControl *getBackgroundByName(KvNameRef name);
    KvControl *getControlById(uint32_t type, uint32_t id, bool searchGroups);
    KvControl *getControlByName(uint32_t type, KvNameRef name);

    KvObject *getAVByOrdinal(uint32_t ordinal, KvValueRef expression, uint32_t type);
    KvObject *findAVById(uint32_t type, uint32_t id);
    KvObject *findAVByName(uint32_t type, KvNameRef name);

    KvObject *getObjectById(uint32_t type, uint32_t id);
    KvObject *getObjectByName(uint32_t type, KvNameRef name);
    KvObject *findInFamilyById(uint32_t type, uint32_t id);
    KvObject *findInFamilyByName(uint32_t type, KvNameRef name);

    KvStack *findStackByName(KvNameRef name);
    KvStack *findRelatedStackByName(KvNameRef name);
    KvStack *findStackById(uint32_t id);
    KvStack *findRelatedStackById(uint32_t id);

    // The counter rises first, so the stack's id is the last one given.
    uint32_t newObjectId() { return ++m_id; }
    void appendControl(KvControl *control);
    void removeControl(KvControl *control);
    void appendAudioClip(KvObject *clip);
    void appendVideoClip(KvObject *clip);
    void removeAudioClip(KvObject *clip);
    void removeVideoClip(KvObject *clip);

    void cacheObjectById(KvObject *object);
    void uncacheObjectById(KvObject *object);
    KvObject *lookupCachedObject(uint32_t id);

private:
    // A card made from the template card (or a plain one), owned and current.
    KvCard *makeFirstCard();
    KvCard *makeTemplateCard();
    bool passesFilter(KvCard *card);
    uint32_t countFilteredCards();
    KvCard *getCardByIndex(uint32_t index);
    KvCard *getCardByNameOnly(KvNameRef name);

    KvStack *m_substacks;
    KvCard *m_cards;
    KvCard *m_currentCard;
    KvControl *m_controls;
    KvObject *m_editedBackground;
    KvObject *m_audioClips;
    KvObject *m_videoClips;
    uint32_t m_backgroundFilter;
    uint32_t m_mode;
    KvStringRef m_title;
    uint32_t m_icon;
    uint32_t m_windowShape;
    uint16_t m_minWidth;
    uint16_t m_minHeight;
    uint16_t m_maxWidth;
    uint16_t m_maxHeight;
    uint16_t m_decorations;
    int16_t m_menuItemOffset;
    uint8_t m_appliedBlendLevel;
    KvStringRef m_externals;
    KvStringRef m_fileName;
    KvNameRef m_menubar;
    uint32_t m_state2;
    KvObjectHandle *m_parentWindowStack;
    int32_t m_scrollOffset;
    uint8_t m_flags3;
    KvLineEndingStyle m_lineEnding;
    uint32_t m_showInvisibles;
    bool m_themedBackground;
    KvIdCache *m_idCache;
};

// Whether a name names the object: equal without regard to case.
bool KvObjectNameMatches(KvNameRef name, KvObject *object);
