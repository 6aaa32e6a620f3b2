#include "uHeapGuard.h"

#include <malloc.h>

namespace {
thread_local THeapGuard* gCurrent = nullptr;
}

THeapGuard::THeapGuard(std::function<size_t()> Allowance)
    : FAllowance(std::move(Allowance)), FBase(HeapInUse()), FOuter(gCurrent) {
    gCurrent = this;
}

THeapGuard::~THeapGuard() { gCurrent = FOuter; }

size_t THeapGuard::HeapInUse() {
    // The arenas' blocks in use and the blocks mapped on their own. It walks
    // the free lists: a long text is worth it, a short one is not.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void THeapGuard::Check(size_t About, size_t Copied) {
    THeapGuard* guard = gCurrent;
    if (!guard || (About < cLongText && Copied < cLongText)) return;
    const size_t inUse = HeapInUse();
    const size_t held = inUse > guard->FBase ? inUse - guard->FBase : 0;
    const size_t allowance = guard->FAllowance();
    if (held + About <= allowance) return;
    constexpr double cMb = 1024 * 1024;
    std::string text = Format("Verwerking past niet in het geheugen dat ervoor is toegelaten: zij zou %.0f MB "
                              "houden, toegelaten is %.0f MB.",
                              (held + About) / cMb, allowance / cMb);
    if (guard->FExceeded.empty()) guard->FExceeded = text;
    throw EHeapExceeded(text);
}

std::string THeapGuard::Exceeded() { return gCurrent ? gCurrent->FExceeded : std::string(); }
