// Helpers shared by the source files of the request base class and the
// ZS-DMS case-creation request; not for use outside them.
#pragma once

#include "SysUtils.h"
#include "dmData.h"
#include "uKormDatabase.h"

namespace externaanvraag {

inline TmodData& Data() {
    KormAssert(modData != nullptr, "modData bestaat niet.");
    return *modData;
}

inline TKormDatabase& Db() {
    KormAssert(MainDatabase != nullptr, "Geen globaal databaseobject.");
    return *MainDatabase;
}

}  // namespace externaanvraag
