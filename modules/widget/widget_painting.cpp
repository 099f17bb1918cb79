// Painting a widget and its children through a canvas over the context.
#include "engine/core/native_layer.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/widget.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/widget/widget_kernels.h"

namespace {

constexpr uint32_t kToolHelp = 10;

} // namespace

// Paints this widget, then its children, by recursion. A failure does not stop the walk: it is
// kept in succeeded, and later siblings and native layers still paint. Without a canvas the
// OnPaint handlers are skipped here.
bool KvWidgetKernel::paint(KvGContextRef context, bool intoContext) {
    KvCanvasRef previous = nullptr;
    bool succeeded = KvCanvasCreateCurrent(context, previous);
    if (!succeeded)
        KvErrorReset();
    KvGRectangle frame = getFrame();
    KvGContextSave(context);
    // The clip comes before the translation because the frame is in the parent's coordinates. The
    // translation stays in force for the children: a child at 5,5 in a widget at 20,30 draws at
    // 25,35.
    KvGContextClipToRect(context, frame);
    KvGContextTranslateCTM(context, frame.x, frame.y);
    KvNativeLayer *layer = getNativeLayer();
    if (layer == nullptr) {
        if (succeeded && !callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr))
            succeeded = false;
    } else {
        // In browse and help the platform view shows itself, but not in a
        // context no view is over.
        uint32_t tool = getHost()->getEffectiveTool();
        if (intoContext || (tool != kKvToolBrowse && tool != kToolHelp)) {
            if (layer->getCanRenderToContext())
                layer->onPaint(context);
            else if (succeeded && !callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr))
                succeeded = false;
        }
    }
    KvAutoProperList children;
    // The loop walks a copy, so a handler that changes m_children while painting does not shift
    // the indexes.
    if (m_children != nullptr && !KvProperListCopy(m_children, children.OutRef()))
        succeeded = false;
    uint32_t length = children ? KvProperListGetLength(children) : 0;
    for (uint32_t index = 0; index < length; index++) {
        KvWidgetKernel *child = KvWidgetGetKernel(KvProperListFetchElementAtIndex(children, index));
        if (child != nullptr && !child->paint(context, intoContext))
            succeeded = false;
    }
    KvGContextRestore(context);
    KvCanvasRestoreCurrent(previous);
    return succeeded;
}
