// An open stack's card with fonts and the stack lists, for field suites
// that lay out and draw: placeField puts a field on the card.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/text/font_cache.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"

class OpenFieldFixture : public ControlEditFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        stack->open();
    }
    void TearDown() override {
        KvObjectHandleClear(g_activeField);
        KvStackListsDestroy();
        delete g_dispatcher;
        g_dispatcher = nullptr;
        ControlEditFixture::TearDown();
    }
    // The field on the card with the rectangle, not yet open.
    template <typename Field> Field *placeField(Field *field, KvRectangle rect) {
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect(rect);
        field->setOwner(card);
        return field;
    }
};
