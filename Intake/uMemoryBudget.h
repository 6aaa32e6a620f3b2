// One memory budget for the listener's requests in progress (and the
// processing of a stored message, which parses it again): every request
// holds a claim on what its body, its re-coded text and its document trees
// are estimated to cost, and waits before it reads (or parses) while the
// claims together would pass the budget. Small requests never wait behind
// large ones: they may use a headroom above the budget that large ones
// cannot.
//
// A claim that grows while it holds memory (a body of unknown length as it
// comes in, the parse once the body is counted) waits for others to finish.
// Should every holder be such a waiting grower, the youngest is refused, so
// the others go on and the budget is never passed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

class TMemoryBudget {
public:
    // A claim of this size or less is small.
    static constexpr size_t cSmallClaim = 1u << 20;
    // Giving back a claim of this size or more returns freed memory to the
    // system.
    static constexpr size_t cTrimClaim = 16u << 20;

    TMemoryBudget(size_t Capacity, size_t SmallHeadroom);
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    class TClaim {
    public:
        TClaim() = default;
        TClaim(TClaim&& other) noexcept;
        TClaim& operator=(TClaim&& other) noexcept;
        ~TClaim();

        explicit operator bool() const { return FBudget != nullptr; }
        size_t Bytes() const { return FBytes; }
        const TMemoryBudget* Budget() const { return FBudget; }
        // Makes the claim Bytes: less frees the rest at once; more waits
        // until it fits. False, and the claim given up, when it never can
        // (more than the budget, or refused to let the others go on).
        bool Resize(size_t Bytes);
        void Release();

    private:
        friend class TMemoryBudget;
        TClaim(TMemoryBudget* Budget, uint64_t Ticket, size_t Bytes)
            : FBudget(Budget), FTicket(Ticket), FBytes(Bytes) {}
        TMemoryBudget* FBudget = nullptr;
        uint64_t FTicket = 0;
        size_t FBytes = 0;
    };

    // Waits until Bytes fit, then holds them. An empty claim when it never
    // can: more than the budget, or (when Stoppable) a stop began while it
    // waited.
    TClaim Admit(size_t Bytes, bool Stoppable = true);
    // Stoppable admissions that wait from now on are refused, until Start;
    // claims held go on.
    void Stop();
    void Start();

    size_t Capacity() const;
    void SetCapacity(size_t Bytes);

    struct TState {
        size_t Used = 0;       // bytes held by the claims
        size_t Holders = 0;    // claims held
        size_t Admitting = 0;  // requests waiting to be admitted
        size_t Growing = 0;    // claims waiting to grow
    };
    TState State() const;

private:
    bool Grow(TClaim& Claim, size_t Bytes);
    void Shrink(TClaim& Claim, size_t Bytes);
    // Gives the claim up; under the lock.
    void Forget(TClaim& Claim);
    // Whether a claim that holds Held may hold Bytes now.
    bool Fits(size_t Held, size_t Bytes) const;

    size_t FCapacity;
    const size_t FSmallHeadroom;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    size_t FUsed = 0;
    uint64_t FNextTicket = 1;
    std::map<uint64_t, size_t> FHolders;  // ticket (oldest first): bytes held
    std::map<uint64_t, size_t> FGrowing;  // of those, the ones waiting to grow: bytes wanted
    std::set<uint64_t> FAdmitting;        // large requests waiting to be admitted, in turn
    bool FStopping = false;
};

// What handling a request's text will cost at most, from its size and the
// number of elements, attributes and characters that printing escapes: the
// text held as received and once unwrapped, and two document trees of it.
size_t EstimateRequestCost(std::string_view Text);
// Before the text is read: what its body of Bytes is taken to cost.
size_t EstimateBodyCost(size_t Bytes);
