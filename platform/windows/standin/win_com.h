// COM as the Windows layer uses it: class and interface ids, the unknown
// interface, and making an object of a class.
#pragma once

#include <atomic>
#include <cstring>

#include "platform/windows/standin/win_types.h"

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const GUID &other) const { return memcmp(this, &other, sizeof *this) == 0; }
};

enum : HRESULT {
    S_OK = 0,
    E_NOINTERFACE = HRESULT(0x80004002u),
    E_POINTER = HRESULT(0x80004003u),
    E_FAIL = HRESULT(0x80004005u),
    E_OUTOFMEMORY = HRESULT(0x8007000Eu),
    E_INVALIDARG = HRESULT(0x80070057u),
    CLASS_E_NOAGGREGATION = HRESULT(0x80040110u),
    REGDB_E_CLASSNOTREG = HRESULT(0x80040154u),
};

inline HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 ? S_OK : HRESULT(0x80070000u | (code & 0xFFFFu));
}

enum : DWORD { CLSCTX_INPROC_SERVER = 1 };

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

  protected:
    ~IUnknown() = default;
};

// Reference counting and QueryInterface for an object of one interface: it
// answers IUnknown, the ids it is given (the interface's and those it derives
// from) and any answers() adds; the count starts at 1 and the last release
// deletes the object.
template <typename Interface, const GUID &...kInterfaceIds> class KvComObject : public Interface {
  public:
    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        if (interfaceId == IID_IUnknown || ((interfaceId == kInterfaceIds) || ...) || answers(interfaceId)) {
            AddRef();
            *r_object = static_cast<Interface *>(this);
            return S_OK;
        }
        *r_object = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        DWORD left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~KvComObject() = default;

  protected:
    virtual bool answers(const GUID &) const { return false; }

  private:
    std::atomic<DWORD> m_references{1};
};

// Makes an object of a class the stand-in knows (the shell link, the JScript
// engine, the component category manager, the file dialogs, the filter
// graph, the ASF reader and the Video Mixing Renderer 9); any other
// class fails with REGDB_E_CLASSNOTREG, an outer object with
// CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(const GUID &classId, LPVOID outer, DWORD context, const GUID &interfaceId,
                         LPVOID *r_object);
