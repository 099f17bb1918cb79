// Windows for stacks without a screen: each realised window gets the next
// number and nothing is shown or drawn.
#pragma once

#include "engine/objects/stacks/stack.h"

class NumberedStackWindows : public KvStackWindowPlatform {
public:
    KvWindowId realizeWindow(KvStack *) override { return ++m_last; }
    void destroyWindow(KvStack *, KvWindowId) override {}
    void setWindowRect(KvStack *, KvWindowId, const KvRectangle &) override {}
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    void applyWindowAlpha(KvStack *, KvWindowId, uint8_t) override {}
    void updateWindow(KvStack *, KvWindowId, KvGRegionRef) override {}
    void updateWindowWithCallback(KvStack *, KvWindowId, KvGRegionRef, KvStackSurfaceCallback, void *) override {}

private:
    KvWindowId m_last = 0;
};
