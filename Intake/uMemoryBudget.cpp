#include "uMemoryBudget.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

TMemoryBudget::TMemoryBudget(size_t Capacity, size_t SmallHeadroom)
    : FCapacity(Capacity), FSmallHeadroom(SmallHeadroom) {}

bool TMemoryBudget::Fits(size_t Held, size_t Bytes) const {
    const size_t limit = Bytes <= cSmallClaim ? FCapacity + FSmallHeadroom : FCapacity;
    return Bytes <= limit && FUsed - Held <= limit - Bytes;
}

TMemoryBudget::TClaim TMemoryBudget::Admit(size_t Bytes, bool Stoppable) {
    std::unique_lock lock(FLock);
    const auto stopped = [&] { return Stoppable && FStopping; };
    if (Bytes > FCapacity || stopped()) return {};
    const uint64_t ticket = FNextTicket++;
    const bool small = Bytes <= cSmallClaim;
    // Large requests are admitted in turn, and after the claims that wait to
    // grow: those hold memory already and must finish first.
    if (!small) FAdmitting.insert(ticket);
    FChanged.wait(lock, [&] {
        if (stopped() || small) return stopped() || Fits(0, Bytes);
        return FGrowing.empty() && *FAdmitting.begin() == ticket && Fits(0, Bytes);
    });
    FAdmitting.erase(ticket);
    FChanged.notify_all();  // the next in turn
    if (stopped()) return {};
    FUsed += Bytes;
    FHolders.emplace(ticket, Bytes);
    return TClaim(this, ticket, Bytes);
}

bool TMemoryBudget::Grow(TClaim& Claim, size_t Bytes) {
    std::unique_lock lock(FLock);
    const uint64_t ticket = Claim.FTicket;
    bool granted = Bytes <= FCapacity;
    if (granted && !Fits(Claim.FBytes, Bytes)) {
        FGrowing.emplace(ticket, Bytes);
        FChanged.notify_all();  // the rule below may now hold for another grower
        for (;;) {
            if (Fits(Claim.FBytes, Bytes)) break;
            // Every holder waits to grow and none fits: nothing would ever
            // be freed. The youngest gives way.
            const bool stuck = FGrowing.size() == FHolders.size() &&
                               std::none_of(FGrowing.begin(), FGrowing.end(), [&](const auto& g) {
                                   return Fits(FHolders.at(g.first), g.second);
                               });
            if (stuck && FGrowing.rbegin()->first == ticket) {
                granted = false;
                break;
            }
            FChanged.wait(lock);
        }
        FGrowing.erase(ticket);
    }
    if (granted) {
        FUsed += Bytes - Claim.FBytes;
        Claim.FBytes = FHolders[ticket] = Bytes;
    } else {
        Forget(Claim);
    }
    FChanged.notify_all();
    return granted;
}

void TMemoryBudget::Forget(TClaim& Claim) {
    FUsed -= Claim.FBytes;
    FHolders.erase(Claim.FTicket);
    Claim.FBudget = nullptr;
    Claim.FBytes = 0;
}

void TMemoryBudget::Shrink(TClaim& Claim, size_t Bytes) {
    std::lock_guard lock(FLock);
    FUsed -= Claim.FBytes - Bytes;
    Claim.FBytes = FHolders[Claim.FTicket] = Bytes;
    FChanged.notify_all();
}

void TMemoryBudget::Stop() {
    std::lock_guard lock(FLock);
    FStopping = true;
    FChanged.notify_all();
}

void TMemoryBudget::Start() {
    std::lock_guard lock(FLock);
    FStopping = false;
}

size_t TMemoryBudget::Capacity() const {
    std::lock_guard lock(FLock);
    return FCapacity;
}

void TMemoryBudget::SetCapacity(size_t Bytes) {
    std::lock_guard lock(FLock);
    FCapacity = Bytes;
    FChanged.notify_all();
}

TMemoryBudget::TState TMemoryBudget::State() const {
    std::lock_guard lock(FLock);
    return {FUsed, FHolders.size(), FAdmitting.size(), FGrowing.size()};
}

// ---------------------------------------------------------------- claims

TMemoryBudget::TClaim::TClaim(TClaim&& other) noexcept
    : FBudget(std::exchange(other.FBudget, nullptr)), FTicket(other.FTicket), FBytes(std::exchange(other.FBytes, 0)) {}

TMemoryBudget::TClaim& TMemoryBudget::TClaim::operator=(TClaim&& other) noexcept {
    if (this != &other) {
        Release();
        FBudget = std::exchange(other.FBudget, nullptr);
        FTicket = other.FTicket;
        FBytes = std::exchange(other.FBytes, 0);
    }
    return *this;
}

TMemoryBudget::TClaim::~TClaim() { Release(); }

bool TMemoryBudget::TClaim::Resize(size_t Bytes) {
    if (!FBudget) return false;
    if (Bytes <= FBytes) {
        FBudget->Shrink(*this, Bytes);
        return true;
    }
    return FBudget->Grow(*this, Bytes);
}

void TMemoryBudget::TClaim::Release() {
    if (!FBudget) return;
    // What a large request freed stays with the allocator's arena of its
    // thread, and the next one may run on another: handed back to the
    // system first, so that the memory in use is what the claims say.
    if (FBytes >= cTrimClaim) malloc_trim(0);
    TMemoryBudget& budget = *FBudget;
    std::lock_guard lock(budget.FLock);
    budget.Forget(*this);
    budget.FChanged.notify_all();
}

// ---------------------------------------------------------------- estimates

namespace {
// Per byte of text: the body as received, the parser's copy, the unwrapped
// print, the core's copy of that and the store's; per node and attribute of
// the trees, what the parser allocates for them. Measured with the listener
// benchmark, with a margin.
constexpr size_t cPerByte = 6;
constexpr size_t cPerNode = 96;
constexpr size_t cPerAttribute = 64;
// A character that printing escapes ('>', '"', a control character) may
// grow by five bytes, in both the unwrapped text and the core's copy of it.
constexpr size_t cPerEscape = 10;
constexpr size_t cBase = 64u * 1024u;
}  // namespace

size_t EstimateBodyCost(size_t Bytes) { return cBase + Bytes * cPerByte; }

size_t EstimateRequestCost(std::string_view Text) {
    size_t tags = 0, attributes = 0, escapes = 0;
    for (const char c : Text) {
        switch (c) {
            case '<': ++tags; break;
            case '=': ++attributes; break;
            case '>': case '"': ++escapes; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ++escapes;
        }
    }
    // A tag starts an element or ends one; text between tags is a node too.
    return cBase + Text.size() * cPerByte + tags * cPerNode + attributes * cPerAttribute + escapes * cPerEscape;
}
