// OLE drag and drop as the Windows layer uses it: drop effects and key
// states, the drop target and drop source interfaces, the shell's drag
// image helper's target interface, and the windows' registered targets.
// The drag's other side is the X11 layer's (XDND), which calls a window's
// registered target on the engine thread.
#pragma once

#include "platform/windows/standin/win_ole.h"
#include "platform/windows/standin/win_user.h"

enum : DWORD {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
    DROPEFFECT_LINK = 4,
};

// The key state's Alt bit, which only drags carry (the others are the
// mouse messages').
enum : DWORD { MK_ALT = 0x0020 };

inline constexpr HRESULT DRAGDROP_S_DROP = HRESULT(0x00040100);
inline constexpr HRESULT DRAGDROP_S_CANCEL = HRESULT(0x00040101);
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = HRESULT(0x00040102);
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = HRESULT(0x80040100u);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = HRESULT(0x80040101u);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = HRESULT(0x80040102u);

struct POINTL {
    LONG x;
    LONG y;
};

inline constexpr GUID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID CLSID_DragDropHelper = {0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
inline constexpr GUID IID_IDropTargetHelper = {0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD *x_effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) = 0;

  protected:
    ~IDropTarget() = default;
};

struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

  protected:
    ~IDropSource() = default;
};

struct IDropTargetHelper : IUnknown {
    virtual HRESULT DragEnter(HWND target, IDataObject *object, POINT *point, DWORD effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT DragOver(POINT *point, DWORD effect) = 0;
    virtual HRESULT Drop(IDataObject *object, POINT *point, DWORD effect) = 0;
    virtual HRESULT Show(BOOL show) = 0;

  protected:
    ~IDropTargetHelper() = default;
};

// A modal drag of the object: the pointer's moves over our windows go to
// their registered targets, elsewhere to the window server's drag (when
// one is installed); the source says at each message whether it goes on,
// drops (DRAGDROP_S_DROP, r_effect what the target did) or cancels
// (DRAGDROP_S_CANCEL).
HRESULT DoDragDrop(IDataObject *object, IDropSource *source, DWORD okEffects, DWORD *r_effect);

// The stand-in's own: the window server's side of a drag away from our
// windows (the X11 bridge's XDND), effects as OLE's.
class KvStandinServerDrag {
public:
    virtual ~KvStandinServerDrag() = default;
    // False when it cannot take the drag.
    virtual bool begin(HWND source, IDataObject *object, DWORD okEffects) = 0;
    // The effect the program under the screen point answers (none: none).
    virtual DWORD over(POINT screen, DWORD keyState) = 0;
    virtual void leave() = 0;
    virtual DWORD drop() = 0;
    virtual void end() = 0;
};
void KvStandinSetServerDrag(KvStandinServerDrag *drag);

// The window's target until it is revoked (it takes a reference); one a
// window at most.
HRESULT RegisterDragDrop(HWND window, IDropTarget *target);
HRESULT RevokeDragDrop(HWND window);
// The stand-in's own: the window's registered target, borrowed; none.
IDropTarget *KvStandinDropTargetOf(HWND window);
