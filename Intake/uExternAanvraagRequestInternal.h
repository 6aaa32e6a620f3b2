// Helpers shared by the intake's processing sources (request classes,
// application form, street table); not for use outside the intake.
#pragma once

#include "SysUtils.h"
#include "dmData.h"
#include "uKormDatabase.h"

namespace externaanvraag {

inline TmodData& Data() {
    KormAssert(modData != nullptr, "modData bestaat niet.");
    return *modData;
}

}  // namespace externaanvraag
