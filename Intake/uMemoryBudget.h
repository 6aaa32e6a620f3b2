// One memory budget for what the listener's requests, and the processing
// of a stored message, hold while they decode, parse and store a message.
// Its rules:
// - A claim is taken once, before the work it is for, for what that work
//   is estimated to cost at most (TTextCost), and is only given back, in
//   part or whole, afterwards. A claim never grows, so nothing waits for
//   room while it holds any.
// - Nothing that waits on a client holds a claim: a request's body is
//   kept outside the budget while it arrives (TBodySpool), and its claim
//   is given back before its answer is sent.
// - Large claims are admitted in turn, first come first served, once they
//   fit. One larger than the budget never fits and is refused at once.
// - Small claims (cSmallClaim or less) have room of their own beside the
//   budget: they wait only for each other, never behind large ones, and
//   large ones never wait for them.
// - A stop refuses the stoppable admissions that wait then or later; the
//   claims held go on.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <map>
#include <string>
#include <string_view>

#include "uXmlDom.h"

class TMemoryBudget {
public:
    // A claim of this size or less is small.
    static constexpr size_t cSmallClaim = 1u << 20;
    // Giving back a claim of this size or more returns freed memory to the
    // system.
    static constexpr size_t cTrimClaim = 16u << 20;

    TMemoryBudget(size_t Capacity, size_t SmallRoom);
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
        // Gives back what is held past Bytes; a claim never grows.
        void Shrink(size_t Bytes);
        void Release();

    private:
        friend class TMemoryBudget;
        TClaim(TMemoryBudget* Budget, uint64_t Ticket, size_t Bytes, bool Small)
            : FBudget(Budget), FTicket(Ticket), FBytes(Bytes), FSmall(Small) {}
        TMemoryBudget* FBudget = nullptr;
        uint64_t FTicket = 0;
        size_t FBytes = 0;
        bool FSmall = false;
    };

    // Waits in turn until Bytes fit, then holds them. An empty claim when
    // they never can (more than the budget), or (Stoppable) once a stop
    // began.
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
        size_t Admitting = 0;  // admissions waiting
    };
    TState State() const;

private:
    struct TPool {
        size_t Used = 0;
        // Tickets, oldest first, and what wakes each.
        std::map<uint64_t, std::condition_variable*> Waiting;
    };
    // Call with the lock held.
    void WakeFirst(TPool& Pool);
    void WakeAll();
    // Gives back Bytes of the claim, or (Whole) all of it and the claim.
    void Give(TClaim& Claim, size_t Bytes, bool Whole);

    size_t FCapacity;
    const size_t FSmallRoom;
    mutable std::mutex FLock;
    TPool FLarge, FSmall;
    size_t FHolders = 0;
    uint64_t FNextTicket = 1;
    bool FStopping = false;
};

// The least memory the process may use, and what sets it: the memory
// limit of its cgroup or of a group above it (v2 memory.max and
// memory.high, v1 memory.limit_in_bytes; "max", or v1's "unlimited",
// means none), else the machine's memory (MemTotal). Past either the
// kernel kills the process rather than failing an allocation.
struct TMemoryLimit {
    size_t Bytes = SIZE_MAX;  // nothing known
    std::string From;         // "memory.max of cgroup /a/b", "MemTotal"
};
// Proc and Cgroups stand for /proc and /sys/fs/cgroup.
TMemoryLimit ProcessMemoryLimit(const std::filesystem::path& Proc = "/proc",
                                const std::filesystem::path& Cgroups = "/sys/fs/cgroup");

// The process's group in the hierarchy that has the memory controller:
// v1's where it has one (it is the one that limits), else v2's unified
// one. Empty when /proc names none.
struct TMemoryCgroup {
    std::filesystem::path Hierarchy;  // where it is mounted
    std::filesystem::path Group;      // within it, relative ("" for the root)
    bool V1 = false;
};
TMemoryCgroup ProcessMemoryCgroup(const std::filesystem::path& Proc = "/proc",
                                  const std::filesystem::path& Cgroups = "/sys/fs/cgroup");

// The budget unless the configuration sets one: half of the least the
// process may use, cMostMemoryBudget at most. The other half is for what
// the process holds beside the budget: its memory at rest, the rooms of
// small messages and of requests arriving, and what the allocator keeps.
inline constexpr size_t cMostMemoryBudget = size_t{1024} << 20;
inline constexpr size_t DefaultMemoryBudget(size_t Limit) { return std::min(cMostMemoryBudget, Limit / 2); }

// What handling a request's text will cost at most, counted as the text
// goes by in pieces (UTF-8, line ends as the listener keeps them): the
// text as received, parsed, unwrapped, handed to the core and stored; the
// nodes and attributes of its document trees; the namespace declarations,
// which are gathered and repeated in the answer; and the characters that
// printing writes as entities. Markup is read as the parser reads it: an
// '=' or a quote in text is a character, an attribute's name may stand
// apart from its '=', and a document type declaration ends where the
// parser ends it, past quoted literals, comments, processing instructions
// and sections of its own. Where the parser would stop at an error, what
// follows is read as it comes.
class TTextCost {
public:
    void Add(std::string_view Piece);
    // The text's size so far.
    size_t Bytes() const { return FBytes; }
    size_t Cost() const;
    // What the parser builds of the text at most, and what parsing it may
    // allocate at most (the share of Cost that is the parser's).
    TXmlTreeCounts Tree() const;
    size_t TreeBytes() const;

private:
    enum class TState : uint8_t {
        Text, Open, Tag, Value, EndTag, Bang, Comment, CData, Declaration, Instruction,
        // Within a document type declaration.
        DocType, DocTypeOpen, DocTypeBang, DocTypeDash, DocTypeComment, DocTypeInstruction, DocTypeQuote,
        DocTypeIgnore,
    };
    void Step(char c);

    TState FState = TState::Text;
    size_t FBytes = 0;
    size_t FTags = 0;        // elements, end tags and other markup
    size_t FTexts = 0;       // texts between markup
    size_t FAt = 0;          // where the character stepped stands
    size_t FMarkupEnd = 0;   // where the last markup ended
    size_t FAttributes = 0;
    size_t FNamespaces = 0;  // namespace declarations
    size_t FNamespaceBytes = 0;
    size_t FEscapes = 0;     // characters that printing writes as entities
    char FQuote = 0;         // of the attribute value or literal read
    bool FInNamespace = false;
    char FWord[6] = {};      // the start of the attribute name read
    size_t FWordSize = 0;
    bool FWordEnded = false; // by a space: the next name character starts another
    char FLast[2] = {};      // the last two characters within markup
    std::string_view FKeyword;  // after "<!": what it may start
    size_t FBang = 0;        // characters of it matched
    size_t FDepth = 0;       // declarations open within a document type
    size_t FIgnoreDepth = 0; // sections open within an ignored one
};

// TTextCost of a whole text.
size_t EstimateRequestCost(std::string_view Text);
