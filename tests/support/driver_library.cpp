/*
 * Loads the driver as a shared module and looks up its QorMain entry point. On failure the
 * returned library carries a null qorMain and an error text. Unloading clears both fields, so a
 * second unload does nothing.
 */
#include "tests/support/driver_library.h"

#include "tools/modules/modules.h"

DriverLibrary LoadDriverLibrary(const char* path) {
    DriverLibrary library;
    library.module = OpenModule(path, library.error);
    if (library.module == nullptr) return library;
    library.qorMain = reinterpret_cast<QorMainFunction>(FindModuleSymbol(library.module, "QorMain"));
    if (library.qorMain == nullptr) library.error = "no QorMain";
    return library;
}

void UnloadDriverLibrary(DriverLibrary& library) {
    if (library.module == nullptr) return;
    CloseModule(library.module);
    library.module = nullptr;
    library.qorMain = nullptr;
}
