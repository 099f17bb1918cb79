// The fonts of a field's stored text for the stack-file font table: the
// field's effective font as the default of its runs, then every run.
#include "engine/core/font_table.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"

namespace {

// Shows a field to the font visitor through its table interface. It borrows the pointer, so the
// field must outlive it.
class FieldFonts final : public KvFontTableObject {
public:
    explicit FieldFonts(KvField *field) : m_field(field) {}
    bool hasOwnTextAttributes() override { return m_field->hasTextAttributesInRecord(); }
    void getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) override {
        m_field->getFontAttributes(r_name, r_size, r_style);
    }
    bool hasUnicodeFont() override { return m_field->hasUnicodeFontMark(); }

private:
    KvField *m_field;
};

// The same kind of borrowed view for one run. The results of the getters are passed on unchanged,
// so the visitor learns which attributes the block reports and can fall back on the field's font.
class RunFonts final : public KvFontTableBlock {
public:
    explicit RunFonts(KvBlock *block) : m_block(block) {}
    bool getTextFont(KvNameRef &r_name) override { return m_block->getTextFont(r_name); }
    bool getTextSize(uint16_t &r_size) override { return m_block->getTextSize(r_size); }
    bool getTextStyle(uint16_t &r_style) override { return m_block->getTextStyle(r_style); }

private:
    KvBlock *m_block;
};

// Hands each run to the font visitor.
class RunVisitor final : public KvObjectVisitor {
public:
    explicit RunVisitor(KvFontTableVisitor &fonts) : m_fonts(fonts) {}
    bool onBlock(KvBlock *block) override {
        // The view lives on the stack for this one call, so the visitor must not keep a reference
        // to it.
        RunFonts run(block);
        return m_fonts.onBlock(run);
    }

private:
    KvFontTableVisitor &m_fonts;
};

// Serves the tree walk, which is given plain KvObject pointers, fields included.
class ObjectFonts final : public KvFontTableObject {
public:
    explicit ObjectFonts(KvObject *object) : m_object(object) {}
    bool hasOwnTextAttributes() override { return m_object->hasTextAttributesInRecord(); }
    void getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) override {
        m_object->getFontAttributes(r_name, r_size, r_style);
    }
    bool hasUnicodeFont() override { return m_object->hasUnicodeFontMark(); }

private:
    KvObject *m_object;
};

// Every object of a tree, each field's runs after the field.
class TreeVisitor final : public KvObjectVisitor {
public:
    explicit TreeVisitor(KvFontTableVisitor &fonts) : m_fonts(fonts) {}
    bool onObject(KvObject *object) override {
        ObjectFonts fonts(object);
        return m_fonts.onObject(fonts);
    }
    bool onField(KvObject *object) override {
        ObjectFonts fonts(object);
        // The field is reported as an object first and as the owner of text second. If the first
        // call returns false, the second is not made and false goes back to the walk.
        return m_fonts.onObject(fonts) && m_fonts.onFieldText(fonts);
    }
    bool onBlock(KvBlock *block) override {
        RunFonts run(block);
        return m_fonts.onBlock(run);
    }

private:
    KvFontTableVisitor &m_fonts;
};

bool VisitControl(KvControl *control, KvFontTableVisitor &visitor, uint32_t part, uint32_t depth) {
    if (KvField *field = KvFieldCast(control)) {
        FieldFonts fonts(field);
        // The field's font must be announced before its runs, since it is their default. A false
        // from the visitor ends the walk before any run is seen.
        if (!visitor.onFieldText(fonts))
            return false;
        RunVisitor runs(visitor);
        return field->visitChildren(kKvVisitOptionRecurse, part, &runs);
    }
    KvGroup *group = KvAsGroup(control);
    // Controls that are neither field nor group have no text here and count as success. So does a
    // group at the nesting limit, whose children are left out without failing the walk.
    if (group == nullptr || depth >= kKvStackFileMaxNesting)
        return true;
    // Children get depth + 1 and the same part, and their result is handed up to the caller.
    return KvDLListEach(group->getChildren(),
                        [&](KvControl *child) { return VisitControl(child, visitor, part, depth + 1); });
}

} // namespace

bool KvFieldVisitFonts(KvControl *control, KvFontTableVisitor &visitor, uint32_t part) {
    // Depth starts at 0 for the control itself, so the nesting limit is counted from here and not
    // from the card.
    return VisitControl(control, visitor, part, 0);
}

bool KvCollectObjectFonts(KvObject *object, KvFontTableVisitor &visitor, uint32_t part) {
    TreeVisitor tree(visitor);
    // Here the object's own visit does the recursion, so the depth limit of VisitControl plays no
    // part. Objects that are not fields are reported too, which KvFieldVisitFonts does not do.
    return object->visit(kKvVisitOptionRecurse, part, &tree);
}
