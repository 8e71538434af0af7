// What a screen reader hears of a window: the system's accessible object for
// its client area (AccessibleObjectFromWindow), asked for its name and state.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <optional>
#include <string>

#include "rtl/unicode.h"

namespace test_support {

struct AccessibleFacts {
    bool found = false;  // the system gave an accessible object
    std::wstring name;   // empty for none
    long state = 0;      // STATE_SYSTEM_*
    long role = 0;       // ROLE_SYSTEM_*
};

inline AccessibleFacts accessible_facts(HWND hwnd) {
    AccessibleFacts facts;
    IAccessible* object = nullptr;
    if (hwnd == nullptr || FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                             reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return facts;
    facts.found = true;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (object->get_accName(self, &name) == S_OK && name != nullptr) facts.name.assign(name, SysStringLen(name));
    SysFreeString(name);
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(object->get_accState(self, &value)) && value.vt == VT_I4) facts.state = value.lVal;
    VariantClear(&value);
    if (SUCCEEDED(object->get_accRole(self, &value)) && value.vt == VT_I4) facts.role = value.lVal;
    VariantClear(&value);
    object->Release();
    return facts;
}

// The name a screen reader reads, or nothing for a window that is not
// offered to it (none, or invisible: readers skip an invisible object).
inline std::optional<std::string> accessible_name(HWND hwnd) {
    AccessibleFacts facts = accessible_facts(hwnd);
    if (!facts.found || (facts.state & STATE_SYSTEM_INVISIBLE) != 0) return std::nullopt;
    return rtl::utf8(facts.name);
}

}  // namespace test_support
