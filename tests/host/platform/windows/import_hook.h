/*
 * Finds the slot for one imported function in the running executable's own import table, keeps the
 * address stored there and puts a replacement in its place until the object is destroyed. Callers
 * check installed() first, and a replacement can reach the real function through original(). Calls
 * that other modules make go through their own tables and are not seen.
 */
#pragma once

// Test programs watch the calls a library makes into the system by swapping the address the
// program calls an imported function through.
#include <windows.h>

#include <cstring>

namespace quorvane::testing {

// Replaces, for its lifetime, the address this test program calls an imported function through,
// so the calls the library under test makes can be seen with the values it passes.
class ImportHook {
public:
    ImportHook(const char* library, const char* function, void* replacement) {
        _slot = findSlot(library, function);
        if (_slot != nullptr) {
            _original = *_slot;
            write(replacement);
        }
    }
    ~ImportHook() {
        if (_slot != nullptr) {
            write(_original);
        }
    }
    // A copy would write the old address back a second time when it is destroyed.
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool installed() const { return _slot != nullptr; }
    template <typename Function>
    Function original() const {
        // memcpy carries the address into the function pointer type without a direct cast; the
        // result is null if no slot was found.
        Function function = nullptr;
        std::memcpy(&function, &_original, sizeof function);
        return function;
    }

private:
    static void** findSlot(const char* library, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry) {
            // Names are read from OriginalFirstThunk because the loader has overwritten the
            // FirstThunk entries with addresses; an entry without that table cannot be searched.
            if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0 ||
                entry->OriginalFirstThunk == 0) {
                continue;
            }
            auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An import by ordinal has no name to compare.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    return reinterpret_cast<void**>(&slots->u1.Function);
                }
            }
        }
        return nullptr;
    }
    void write(void* value) {
        DWORD previous = 0;
        // The import table can lie in read-only pages, so the slot is made writable first and its
        // former protection is put back afterwards.
        VirtualProtect(_slot, sizeof(void*), PAGE_READWRITE, &previous);
        *_slot = value;
        VirtualProtect(_slot, sizeof(void*), previous, &previous);
    }

    void** _slot = nullptr;
    void* _original = nullptr;
};

template <typename Function>
void* AsAddress(Function function) {
    void* address = nullptr;
    std::memcpy(&address, &function, sizeof address);
    return address;
}

}  // namespace quorvane::testing
