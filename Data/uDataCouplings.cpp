/*
 * Holds the single registered couplings object behind a mutex; DataCouplings returns a shared_ptr
 * copy, so a caller keeps it alive even if it is replaced meanwhile.
 */
#include "uDataCouplings.h"

#include <mutex>

namespace {
std::mutex gCouplingsLock;
std::shared_ptr<IDataCouplings> gCouplings;
}  // namespace

void SetDataCouplings(std::shared_ptr<IDataCouplings> Couplings) {
    std::lock_guard lock(gCouplingsLock);
    gCouplings = std::move(Couplings);
}

std::shared_ptr<IDataCouplings> DataCouplings() {
    std::lock_guard lock(gCouplingsLock);
    if (!gCouplings) throw Exception("Er zijn geen koppelingen met externe systemen geregistreerd.");
    return gCouplings;
}
