// enable, disable, hilite and unhilite; crop, flip and rotate; grab and
// place; click, drag, type, move and focus.
#include <new>

#include "engine/core/geometry.h"
#include "engine/media/image.h"
#include "engine/media/image_commands.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_grouping.h"
#include "engine/script/exec/interface_menu_items.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/statements/object_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

namespace {

// The kParseError codes go to g_parseErrors, the kError codes to the context at run time. The two
// sets overlap: 136 is both kParseErrorFocusObject and kErrorCropImage, so a code means something
// only together with the place it is reported to.
enum : uint16_t {
    kParseErrorClickButton = 45,
    kParseErrorClickLocation = 46,
    kParseErrorClickAt = 47,
    kParseErrorCropImage = 72,
    kParseErrorCropRectangle = 73,
    kParseErrorEnableChunks = 79,
    kParseErrorDragButton = 86,
    kParseErrorDragEnd = 87,
    kParseErrorDragStart = 88,
    kParseErrorDragFrom = 89,
    kParseErrorDragTo = 90,
    kParseErrorFlipImage = 133,
    kParseErrorFlipDirection = 134,
    kParseErrorFocusObject = 136,
    kParseErrorGrabChunks = 162,
    kParseErrorMoveObject = 247,
    kParseErrorMoveDestination = 248,
    kParseErrorMoveStart = 249,
    kParseErrorMoveWithout = 250,
    kParseErrorMoveTo = 251,
    kParseErrorPlaceGroup = 272,
    kParseErrorPlaceCard = 273,
    kParseErrorRotateImage = 352,
    kParseErrorRotateAngle = 353,
    kParseErrorMoveIn = 392,
    kParseErrorTypeText = 429,

    kErrorClickButton = 99,
    kErrorClickLocation = 100,
    kErrorCropImage = 136,
    kErrorCropRectangle = 137,
    kErrorEnable = 145,
    kErrorDragButton = 172,
    kErrorDragEnd = 173,
    kErrorDragStart = 175,
    kErrorFlipObject = 210,
    kErrorFlipImage = 211,
    kErrorGrab = 232,
    kErrorMoveObject = 325,
    kErrorMoveDestination = 326,
    kErrorMoveDuration = 327,
    kErrorMovePoints = 329,
    kErrorMoveStart = 330,
    kErrorPlaceGroup = 387,
    kErrorPlaceCard = 388,
    kErrorPlaceNotGroup = 389,
    kErrorPlaceNotCard = 390,
    kErrorRotateImage = 514,
    kErrorRotateAngle = 515,
    kErrorTypeText = 605,
};

// These ids are set as properties on whole objects, and they also select the menu item operation
// in EnableStatement.
constexpr uint32_t kPropertyDisabled = 261;
constexpr uint32_t kPropertyHilite = 470;


// Returns 0, the failure result of parse, so that a caller can report and leave with one return.
uint32_t Fail(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// Adds no error itself; each caller reports its own code through Fail.
bool ParseExpression(KvScriptLexer &lexer, KvExpressionNode *&r_node) {
    return lexer.parseExpression(false, true, r_node) == 1;
}

// The next word is image or img (left for the chunk to read).
bool NextIsImageWord(KvScriptLexer &lexer) {
    // The word is read on a copy, so the statement's own lexer does not move.
    KvScriptLexer probe(lexer);
    uint32_t type;
    return probe.nextToken(type) == kKvLexerToken && (probe.tokenIs("image") || probe.tokenIs("img"));
}

// One class serves four statements through a property and its value: enable is "disabled" set to
// false, disable is the same set to true, and hilite and unhilite set the hilite property to true
// and false.
class EnableStatement : public KvStatementNode {
public:
    EnableStatement(uint32_t propertyId, bool value) : targets(nullptr), propertyId(propertyId), value(value) {}
    ~EnableStatement() override { KvChunkListDelete(targets); }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // An empty list is a parse error, so exec can use targets without a null check.
        if (!KvParseChunkList(lexer, false, targets) || targets == nullptr)
            return Fail(lexer, kParseErrorEnableChunks);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        // A text chunk cannot take the property itself, so it goes the way of menu items; anything
        // else is resolved to an object.
        if (targets->isTextChunk()) {
            execMenuItem(context);
            return;
        }
        KvObject *object = nullptr;
        if (!KvEnvironmentResolveObject(context, targets, kErrorEnable, object))
            return;
        // The value is built as a tagged boolean: the kind has to be set along with the slot, as
        // it tells the reader which slot member is valid.
        KvTaggedValue flag = KvTaggedValueNone();
        flag.kind = kKvTaggedValueKindBool;
        flag.slot.boolValue = value;
        object->setProperty(context, 0, propertyId, nullptr, false, flag);
    }
    // A line of a button is one of its menu items.
    void execMenuItem(KvExecutionContext &context) {
        // Resolves the chunk to a button and a range of its text, then calls the operation for
        // that range. The range's start and end are handed on as the resolver gave them.
        KvChunkTextTarget target{nullptr, nullptr, nullptr, 0, 0, KvTextMark{nullptr, 0, 0, 0}};
        bool resolved = targets->resolveObjectTextRange(context, true, false, target);
        // Everything needed later is copied out now, because the target is released before the
        // first return.
        KvObject *button = target.object;
        uint32_t partId = target.partId, start = target.mark.start, end = target.mark.finish;
        // Filler means the item lies past the last line: there is none to edit.
        bool pastEnd = target.mark.padding != 0;
        KvChunkTextTargetRelease(target);
        // Text of anything but a button has no menu items and is an error, as is a chunk that does
        // not resolve.
        if (!resolved || button == nullptr || button->getType() != kKvObjectTypeButton) {
            // Resets whatever status resolving left before this statement's own error is thrown.
            context.status = kKvEngineStatusNormal;
            context.throwError(kErrorEnable);
            return;
        }
        if (pastEnd)
            return;
        // Property and value together pick one of four calls. For unhilite the property is not
        // kPropertyDisabled and the value is false, so it falls through to the last.
        if (propertyId == kPropertyDisabled && value)
            KvInterfaceExecDisableMenuItemOfButton(context, button, partId, start, end);
        else if (propertyId == kPropertyDisabled)
            KvInterfaceExecEnableMenuItemOfButton(context, button, partId, start, end);
        else if (value)
            KvInterfaceExecHiliteMenuItemOfButton(context, button, partId, start, end);
        else
            KvInterfaceExecDehiliteMenuItemOfButton(context, button, partId, start, end);
    }

    KvChunk *targets;
    uint32_t propertyId;
    bool value;
};

// crop [image] [to] rect and rotate [image] [by] angle.
class ImageStatement : public KvStatementNode {
public:
    // The flag selects between the two statements in parse and exec: the filler word, the error
    // codes, how the operand is evaluated and what is done with it.
    explicit ImageStatement(bool rotate) : image(nullptr), operand(nullptr), rotate(rotate) {}
    ~ImageStatement() override {
        delete image;
        delete operand;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // A chunk is tried only when the next word names an image, because the operand may come
        // first: in "rotate by 90" there is no image, and the field stays null.
        if (NextIsImageWord(lexer) && !KvEnvironmentParseChunk(lexer, image))
            return Fail(lexer, rotate ? kParseErrorRotateImage : kParseErrorCropImage);
        // The word may be left out, so its absence is not checked.
        KvLexerSkipWord(lexer, rotate ? "by" : "to");
        if (!ParseExpression(lexer, operand))
            return Fail(lexer, rotate ? kParseErrorRotateAngle : kParseErrorCropRectangle);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        if (image == nullptr) {
            // Without an image crop does nothing; rotate turns the image
            // being painted.
            if (rotate) {
                int32_t angle = 0;
                if (context.evaluateNodeAsInteger(operand, kErrorRotateAngle, angle))
                    KvImageCommandRotate(nullptr, angle);
            }
            return;
        }
        // One code covers three cases below: an object that does not resolve, one that is no
        // image, and an image that shows a file.
        uint16_t objectError = rotate ? kErrorRotateImage : kErrorCropImage;
        KvObject *object = nullptr;
        if (!KvEnvironmentResolveObject(context, image, objectError, object))
            return;
        // Gives null for an object of another type, which the next test must catch before the file
        // name is read.
        KvImage *target = KvImageCast(object);
        // An image that shows a file is never edited.
        if (target == nullptr || !KvStringIsEmpty(target->getFileName())) {
            context.throwError(objectError);
            return;
        }
        // The operand is evaluated only after the image has been accepted, and a failed evaluation
        // leaves the image unchanged.
        if (rotate) {
            int32_t angle = 0;
            if (context.evaluateNodeAsInteger(operand, kErrorRotateAngle, angle))
                KvImageCommandRotate(target, angle);
        } else {
            KvRectangle rect{};
            if (context.evaluateNodeAsRectangle(operand, kErrorCropRectangle, rect))
                target->cropToRect(rect);
        }
    }

    KvChunk *image;
    KvExpressionNode *operand;
    bool rotate;
};

// Flips a given image or, without one, passes null to the image command. The direction is reduced
// to one flag, so left and right do the same, as do up and down.
class FlipStatement : public KvStatementNode {
public:
    FlipStatement() : image(nullptr), horizontal(true) {}
    ~FlipStatement() override { delete image; }
    // Consumes one direction word and sets the flag, or returns false with the lexer where it was,
    // so parse can try it before and after the image.
    bool parseDirection(KvScriptLexer &lexer) {
        // The assignment in the return is intended: it sets the flag and yields true.
        for (const char *word : {"horizontal", "left", "right"})
            if (KvLexerSkipWord(lexer, word))
                return horizontal = true;
        for (const char *word : {"vertical", "up", "down"})
            if (KvLexerSkipWord(lexer, word)) {
                horizontal = false;
                return true;
            }
        return false;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // The direction is tried first. "flip vertical" ends here with image null; "flip image 1
        // vertical" fails this test, reads the chunk, and then must find a direction.
        if (parseDirection(lexer))
            return 1;
        if (!KvEnvironmentParseChunk(lexer, image))
            return Fail(lexer, kParseErrorFlipImage);
        if (!parseDirection(lexer))
            return Fail(lexer, kParseErrorFlipDirection);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        if (image == nullptr) {
            KvImageCommandFlip(nullptr, horizontal);
            return;
        }
        KvObject *object = nullptr;
        if (!KvEnvironmentResolveObject(context, image, kErrorFlipObject, object))
            return;
        // An object that exists but is no image gets its own code, kErrorFlipImage, unlike one
        // that does not resolve.
        KvImage *target = KvImageCast(object);
        if (target == nullptr) {
            context.throwError(kErrorFlipImage);
            return;
        }
        KvImageCommandFlip(target, horizontal);
    }

    KvChunk *image;
    bool horizontal;
};

// Hands one control to the grab operation. The parser takes a list of chunks, and exec resolves a
// single object from it.
class GrabStatement : public KvStatementNode {
public:
    GrabStatement() : targets(nullptr) {}
    ~GrabStatement() override { KvChunkListDelete(targets); }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!KvParseChunkList(lexer, false, targets) || targets == nullptr)
            return Fail(lexer, kParseErrorGrabChunks);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // Resolved quietly, so that a missing object and one of the wrong type are both reported
        // by the one error below.
        targets->resolveToObjectQuietly(context, object, partId);
        // Types are compared by order: those numbered below kKvObjectTypeGroup are refused. A new
        // object type must be placed in that enum with this test in mind.
        if (object == nullptr || object->getType() < kKvObjectTypeGroup) {
            context.throwError(kErrorGrab);
            return;
        }
        KvInterfaceExecGrab(context, object);
    }

    KvChunk *targets;
};

// Puts an existing group on a card. Both objects are resolved and checked for type before the
// operation runs, so it gets a real group and a real card.
class PlaceStatement : public KvStatementNode {
public:
    PlaceStatement() : group(nullptr), card(nullptr) {}
    ~PlaceStatement() override {
        delete group;
        delete card;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!KvEnvironmentParseChunk(lexer, group))
            return Fail(lexer, kParseErrorPlaceGroup);
        // Skips any number of prepositions between the two chunks, including none; the calls do
        // all the work, so the body is empty.
        while (KvEnvironmentNextIsFactorOfKind(lexer, kKvKeywordKindPreposition))
            ;
        if (!KvEnvironmentParseChunk(lexer, card))
            return Fail(lexer, kParseErrorPlaceCard);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        KvObject *theGroup = nullptr, *theCard = nullptr;
        // The group is fully checked before the card is looked at. When both are wrong, the
        // group's error is the one thrown.
        if (!KvEnvironmentResolveObject(context, group, kErrorPlaceGroup, theGroup))
            return;
        if (theGroup->getType() != kKvObjectTypeGroup) {
            context.throwError(kErrorPlaceNotGroup);
            return;
        }
        // As for the group, there are two codes: kErrorPlaceCard when nothing resolves,
        // kErrorPlaceNotCard when the object has another type.
        if (!KvEnvironmentResolveObject(context, card, kErrorPlaceCard, theCard))
            return;
        if (theCard->getType() != kKvObjectTypeCard) {
            context.throwError(kErrorPlaceNotCard);
            return;
        }
        KvInterfaceExecPlace(context, theGroup, theCard);
    }

    KvChunk *group;
    KvChunk *card;
};

// click [with] [button n] at point [with keys]; drag [with] [button n]
// from point to point [with keys].
class PointerStatement : public KvStatementNode {
public:
    // Click and drag share one node. For a click, start holds the location and end stays null.
    explicit PointerStatement(bool drag) : button(nullptr), start(nullptr), end(nullptr), modifiers(0), drag(drag) {}
    ~PointerStatement() override {
        delete button;
        delete start;
        delete end;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // This "with" is optional and belongs to the button; the keys come after the points with a
        // "with" of their own, as in "click with button 1 at p with" and then the keys.
        KvLexerSkipWord(lexer, "with");
        // The expression is read only if "button" was there; otherwise the field stays null and
        // exec uses its default.
        if (KvLexerSkipWord(lexer, "button") && !ParseExpression(lexer, button))
            return Fail(lexer, drag ? kParseErrorDragButton : kParseErrorClickButton);
        // The keywords "at", "from" and "to" are required, each with its own error, so a message
        // can tell a missing word from a bad point.
        if (!drag) {
            if (!KvLexerSkipWord(lexer, "at"))
                return Fail(lexer, kParseErrorClickAt);
            if (!ParseExpression(lexer, start))
                return Fail(lexer, kParseErrorClickLocation);
        } else {
            if (!KvLexerSkipWord(lexer, "from"))
                return Fail(lexer, kParseErrorDragFrom);
            if (!ParseExpression(lexer, start))
                return Fail(lexer, kParseErrorDragStart);
            if (!KvLexerSkipWord(lexer, "to"))
                return Fail(lexer, kParseErrorDragTo);
            if (!ParseExpression(lexer, end))
                return Fail(lexer, kParseErrorDragEnd);
        }
        uint32_t keys = 0;
        // Fails without adding a code here, unlike the other clauses. Without "with", keys stays
        // 0, meaning no modifiers.
        if (KvLexerSkipWord(lexer, "with") && !KvParseModifierKeys(lexer, keys))
            return 0;
        modifiers = uint16_t(keys);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        // Button 1 is used when none was written. A written one that is no unsigned number stops
        // the statement before any input is simulated.
        uint32_t number = 1;
        if (button != nullptr &&
            !context.evaluateNodeAsUnsigned(button, drag ? kErrorDragButton : kErrorClickButton, number))
            return;
        KvPoint from{}, to{};
        if (!context.evaluateNodeAsPoint(start, drag ? kErrorDragStart : kErrorClickLocation, from))
            return;
        // A click needs only the first point, and must return here because end is null for it.
        if (!drag) {
            KvInterfaceExecClick(context, number, from, modifiers);
            return;
        }
        // Both points are evaluated before the drag starts, so a bad end point does not leave a
        // drag half done.
        if (!context.evaluateNodeAsPoint(end, kErrorDragEnd, to))
            return;
        KvInterfaceExecDrag(context, number, from, to, modifiers);
    }

    KvExpressionNode *button;
    KvExpressionNode *start;
    KvExpressionNode *end;
    uint16_t modifiers;
    bool drag;
};

// Types a text with optional modifier keys, parsed as for click and drag.
class TypeStatement : public KvStatementNode {
public:
    TypeStatement() : text(nullptr), modifiers(0) {}
    ~TypeStatement() override { delete text; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!ParseExpression(lexer, text))
            return Fail(lexer, kParseErrorTypeText);
        uint32_t keys = 0;
        if (KvLexerSkipWord(lexer, "with") && !KvParseModifierKeys(lexer, keys))
            return 0;
        // The parser works on 32 bits, but the field and the input operations use 16, so only the
        // low half is kept.
        modifiers = uint16_t(keys);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        KvAutoString value;
        // The text is evaluated in full first; if that fails, nothing is typed.
        if (context.evaluateNodeAsString(text, kErrorTypeText, value.OutRef()))
            KvInterfaceExecType(context, value, modifiers);
    }

    KvExpressionNode *text;
    uint16_t modifiers;
};

// Moves an object along a list of points, or from one point to another. The parsed clauses become
// fields with defaults that hold when a clause is absent: absolute points, messages sent, and the
// script waiting.
class MoveStatement : public KvStatementNode {
public:
    // Unit 237 is the default, which exec treats as sixtieths of a second; a duration without a
    // unit therefore counts in those.
    MoveStatement()
        : object(nullptr), from(nullptr), to(nullptr), duration(nullptr), units(237), relative(0), sendMessages(1),
          wait(1) {}
    ~MoveStatement() override {
        delete object;
        delete from;
        delete to;
        delete duration;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!KvEnvironmentParseChunk(lexer, object))
            return Fail(lexer, kParseErrorMoveObject);
        // The start is optional, and whether it was written decides in exec how the destination is
        // read.
        if (KvLexerSkipWord(lexer, "from") && !ParseExpression(lexer, from))
            return Fail(lexer, kParseErrorMoveStart);
        // "relative" or "rel" stands in place of "to"; one of the three words is required.
        if (KvLexerSkipWord(lexer, "relative") || KvLexerSkipWord(lexer, "rel"))
            relative = 1;
        else if (!KvLexerSkipWord(lexer, "to"))
            return Fail(lexer, kParseErrorMoveTo);
        if (!ParseExpression(lexer, to))
            return Fail(lexer, kParseErrorMoveDestination);
        if (!parseInClause(lexer, duration, units))
            return Fail(lexer, kParseErrorMoveIn);
        // Only one "without" clause is read, so a statement can turn off either the messages or
        // the waiting, not both.
        if (KvLexerSkipWord(lexer, "without")) {
            if (KvLexerSkipWord(lexer, "messages"))
                sendMessages = 0;
            else if (KvLexerSkipWord(lexer, "waiting"))
                wait = 0;
            else
                return Fail(lexer, kParseErrorMoveWithout);
        }
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        KvObject *target = nullptr;
        if (!KvEnvironmentResolveObject(context, object, kErrorMoveObject, target))
            return;
        // Stays 0 when no duration was written.
        double seconds = 0;
        if (duration != nullptr && !context.evaluateNodeAsDouble(duration, kErrorMoveDuration, seconds))
            return;
        // Converts to seconds: 1500 with unit 129 gives 1.5, 30 with unit 237 gives 0.5, and any
        // other unit is taken as seconds already.
        seconds = units == 129 ? seconds / 1000 : units == 237 ? seconds / 60 : seconds;
        // Without a start, the destination is text that may hold several points, all passed on as
        // the path.
        if (from == nullptr) {
            KvAutoString text;
            if (!context.evaluateNodeAsString(to, kErrorMoveDestination, text.OutRef()))
                return;
            KvPoint *points = nullptr;
            uint32_t count = 0;
            bool read = KvStringToPoints(points, count, text);
            // Text that does not read as points and text with no points in it are the same error;
            // the move needs at least one.
            if (!read || count == 0) {
                KvMemoryDeallocate(points);
                context.throwError(kErrorMovePoints);
                return;
            }
            KvInterfaceExecMoveObject(context, target, points, count, relative != 0, seconds, wait != 0,
                                      sendMessages != 0);
            // The array belongs to this method and is freed after the call that uses it, and on
            // the error path above as well.
            KvMemoryDeallocate(points);
            return;
        }
        // With a start, the path is exactly two points on the stack: the start at index 0 and the
        // destination at index 1.
        KvPoint path[2];
        // The destination is evaluated first, so its error is the one reported when both points
        // are bad.
        if (!context.evaluateNodeAsPoint(to, kErrorMoveDestination, path[1]) ||
            !context.evaluateNodeAsPoint(from, kErrorMoveStart, path[0]))
            return;
        KvInterfaceExecMoveObject(context, target, path, 2, false, seconds, wait != 0, sendMessages != 0);
    }

    KvChunk *object;
    KvExpressionNode *from;
    KvExpressionNode *to;
    KvExpressionNode *duration;
    uint32_t units;
    uint8_t relative;
    uint8_t sendMessages;
    uint8_t wait;
};

// Focuses an object or takes the focus away. A null object field is the parsed form of "nothing",
// not a failure.
class FocusStatement : public KvStatementNode {
public:
    FocusStatement() : object(nullptr) {}
    ~FocusStatement() override { delete object; }
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        // "on" may be left out, so "focus nothing" and "focus on nothing" parse alike.
        KvLexerSkipWord(lexer, "on");
        if (KvLexerSkipWord(lexer, "nothing"))
            return 1;
        if (!KvEnvironmentParseChunk(lexer, object))
            return Fail(lexer, kParseErrorFocusObject);
        return 1;
    }
    void exec(KvExecutionContext &context) override {
        // Must come before the resolve below, which would otherwise use a null chunk.
        if (object == nullptr) {
            KvInterfaceExecFocusOnNothing(context);
            return;
        }
        KvObject *target = nullptr;
        uint32_t partId = 0;
        object->resolveToObjectQuietly(context, target, partId);
        // The same order test as in grab: a missing object and a type below kKvObjectTypeGroup
        // share one error.
        if (target == nullptr || target->getType() < kKvObjectTypeGroup) {
            context.throwError(kKvInputErrorFocus);
            return;
        }
        KvInterfaceExecFocusOnObject(context, target);
    }

    KvChunk *object;
};

} // namespace

// Maps a statement code to a new node. Statements that differ only in a flag share a class, and
// the arguments here fix which one the node is. Null means either a code that is not handled here
// or a failed allocation, and the caller cannot tell the two apart.
KvStatementNode *KvInputStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeEnable:
        return new (std::nothrow) EnableStatement(kPropertyDisabled, false);
    case kKvStatementCodeDisable:
        return new (std::nothrow) EnableStatement(kPropertyDisabled, true);
    case kKvStatementCodeHilite:
        return new (std::nothrow) EnableStatement(kPropertyHilite, true);
    case kKvStatementCodeUnhilite:
        return new (std::nothrow) EnableStatement(kPropertyHilite, false);
    case kKvStatementCodeCrop:
        return new (std::nothrow) ImageStatement(false);
    case kKvStatementCodeRotate:
        return new (std::nothrow) ImageStatement(true);
    case kKvStatementCodeFlip:
        return new (std::nothrow) FlipStatement();
    case kKvStatementCodeGrab:
        return new (std::nothrow) GrabStatement();
    case kKvStatementCodePlace:
        return new (std::nothrow) PlaceStatement();
    case kKvStatementCodeClick:
        return new (std::nothrow) PointerStatement(false);
    case kKvStatementCodeDrag:
        return new (std::nothrow) PointerStatement(true);
    case kKvStatementCodeType:
        return new (std::nothrow) TypeStatement();
    case kKvStatementCodeMove:
        return new (std::nothrow) MoveStatement();
    case kKvStatementCodeFocus:
        return new (std::nothrow) FocusStatement();
    default:
        return nullptr;
    }
}
