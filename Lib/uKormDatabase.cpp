#include "uKormDatabase.h"

namespace {
// Unit initialization and finalization of the global instance.
std::unique_ptr<TKormDatabase> gMainDatabase = std::make_unique<TKormDatabase>();
}  // namespace

TKormDatabase* MainDatabase = gMainDatabase.get();

TKormDatabase& MainDb() {
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}
