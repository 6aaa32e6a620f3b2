#include "uMemoryBudget.h"

#include <malloc.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

TMemoryBudget::TMemoryBudget(size_t Capacity, size_t SmallRoom) : FCapacity(Capacity), FSmallRoom(SmallRoom) {}

TMemoryBudget::TClaim TMemoryBudget::Admit(size_t Bytes, bool Stoppable) {
    std::unique_lock lock(FLock);
    // A small claim that its own room could never take is a large one.
    const bool small = Bytes <= cSmallClaim && Bytes <= FSmallRoom;
    TPool& pool = small ? FSmall : FLarge;
    const auto never = [&] { return (Stoppable && FStopping) || (!small && Bytes > FCapacity); };
    if (never()) return {};
    const uint64_t ticket = FNextTicket++;
    std::condition_variable turn;
    pool.Waiting.emplace(ticket, &turn);
    turn.wait(lock, [&] {
        const size_t room = small ? FSmallRoom : FCapacity;
        return never() || (pool.Waiting.begin()->first == ticket && pool.Used <= room && Bytes <= room - pool.Used);
    });
    pool.Waiting.erase(ticket);
    WakeFirst(pool);  // the next in turn may fit as well
    if (never()) return {};
    pool.Used += Bytes;
    ++FHolders;
    return TClaim(this, ticket, Bytes, small);
}

// Only the first in turn can be admitted: waking the others as well would
// cost each release a wake-up of every waiter, and a burst the square of
// its size.
void TMemoryBudget::WakeFirst(TPool& Pool) {
    if (!Pool.Waiting.empty()) Pool.Waiting.begin()->second->notify_one();
}

// For what changes every waiter's answer (a stop, the capacity).
void TMemoryBudget::WakeAll() {
    for (TPool* pool : {&FLarge, &FSmall})
        for (const auto& [ticket, turn] : pool->Waiting) turn->notify_one();
}

void TMemoryBudget::Give(TClaim& Claim, size_t Bytes, bool Whole) {
    std::lock_guard lock(FLock);
    TPool& pool = Claim.FSmall ? FSmall : FLarge;
    pool.Used -= Bytes;
    Claim.FBytes -= Bytes;
    if (Whole) {
        --FHolders;
        Claim.FBudget = nullptr;
    }
    WakeFirst(pool);
}

void TMemoryBudget::Stop() {
    std::lock_guard lock(FLock);
    FStopping = true;
    WakeAll();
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
    WakeAll();
}

TMemoryBudget::TState TMemoryBudget::State() const {
    std::lock_guard lock(FLock);
    return {FLarge.Used + FSmall.Used, FHolders, FLarge.Waiting.size() + FSmall.Waiting.size()};
}

// ---------------------------------------------------------------- claims

TMemoryBudget::TClaim::TClaim(TClaim&& other) noexcept
    : FBudget(std::exchange(other.FBudget, nullptr)), FTicket(other.FTicket), FBytes(std::exchange(other.FBytes, 0)),
      FSmall(other.FSmall) {}

TMemoryBudget::TClaim& TMemoryBudget::TClaim::operator=(TClaim&& other) noexcept {
    if (this != &other) {
        Release();
        FBudget = std::exchange(other.FBudget, nullptr);
        FTicket = other.FTicket;
        FBytes = std::exchange(other.FBytes, 0);
        FSmall = other.FSmall;
    }
    return *this;
}

TMemoryBudget::TClaim::~TClaim() { Release(); }

void TMemoryBudget::TClaim::Shrink(size_t Bytes) {
    if (FBudget && Bytes < FBytes) FBudget->Give(*this, FBytes - Bytes, false);
}

void TMemoryBudget::TClaim::Release() {
    if (!FBudget) return;
    // What a large request freed stays with the allocator's arena of its
    // thread, and the next one may run on another: handed back to the
    // system first, so that the memory in use is what the claims say.
    if (FBytes >= cTrimClaim) malloc_trim(0);
    FBudget->Give(*this, FBytes, true);
}

// ---------------------------------------------------------------- what the process may use

namespace {
// v1 writes "unlimited" as the largest count of pages, in bytes (just
// under 2^63): anything this large limits nothing.
constexpr uint64_t cNoLimit = uint64_t{1} << 62;

// A limit as a cgroup file gives it; none for "max", v1's "unlimited", a
// file that is not there or anything that is no number.
std::optional<size_t> CgroupLimit(const std::filesystem::path& File) {
    std::ifstream in(File);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    uint64_t bytes = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (ec != std::errc() || end != text.data() + text.size() || bytes >= cNoLimit) return std::nullopt;
    return static_cast<size_t>(bytes);
}
}  // namespace

TMemoryCgroup ProcessMemoryCgroup(const std::filesystem::path& Proc, const std::filesystem::path& Cgroups) {
    // Lines "id:controllers:path"; v2's is "0::path".
    std::ifstream in(Proc / "self" / "cgroup");
    TMemoryCgroup found;
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Kept below the hierarchy whatever the path says.
        const std::filesystem::path group =
            std::filesystem::path(line.substr(second + 1)).lexically_normal().relative_path();
        if (("," + controllers + ",").find(",memory,") != std::string::npos)
            return {Cgroups / controllers, group, true};
        if (line.compare(0, first, "0") == 0 && controllers.empty()) found = {Cgroups, group, false};
    }
    return found;
}

TMemoryLimit ProcessMemoryLimit(const std::filesystem::path& Proc, const std::filesystem::path& Cgroups) {
    TMemoryLimit limit;
    std::ifstream meminfo(Proc / "meminfo");
    for (std::string key; meminfo >> key;) {
        size_t kb = 0;
        if (key == "MemTotal:" && meminfo >> kb) {
            limit = {kb * 1024, "MemTotal"};
            break;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    const TMemoryCgroup cgroup = ProcessMemoryCgroup(Proc, Cgroups);
    if (cgroup.Hierarchy.empty()) return limit;
    const std::vector<const char*> files =
        cgroup.V1 ? std::vector{"memory.limit_in_bytes"} : std::vector{"memory.max", "memory.high"};
    // Every group from the process's up to the root limits it.
    for (std::filesystem::path at = cgroup.Group;; at = at.parent_path()) {
        for (const char* file : files)
            if (const auto bytes = CgroupLimit(cgroup.Hierarchy / at / file); bytes && *bytes < limit.Bytes)
                limit = {*bytes, std::string(file) + " of cgroup /" + at.generic_string()};
        if (at.empty()) break;
    }
    return limit;
}

// ---------------------------------------------------------------- estimates

namespace {
// Per byte of text: the body as received, the parser's copy, the unwrapped
// print, the core's copy of that and the store's; per element (counted by
// its tags), text between markup and attribute, what the parser allocates
// for them. Measured with the listener benchmark, with a margin.
constexpr size_t cPerByte = 6;
constexpr size_t cPerNode = 104;
constexpr size_t cPerText = 64;
constexpr size_t cPerAttribute = 64;
// A namespace declaration is gathered into a list and an index, and its
// text is repeated in the envelope of the answer, which is made, joined
// and sent as copies.
constexpr size_t cPerNamespace = 256;
constexpr size_t cPerNamespaceByte = 6;
// A character that printing escapes ('>', '"', '&', a control character)
// may grow by five bytes, in both the unwrapped text and the core's copy.
constexpr size_t cPerEscape = 10;
constexpr size_t cBase = 64u * 1024u;

// The characters of text that matter to the count: the start of markup,
// and what printing writes as an entity.
constexpr std::array<bool, 256> TextSpecials() {
    std::array<bool, 256> special{};
    for (int c = 0; c < 0x20; ++c) special[c] = c != '\t' && c != '\n' && c != '\r';
    special['<'] = special['&'] = special['"'] = special['>'] = true;
    return special;
}
constexpr std::array<bool, 256> cTextSpecial = TextSpecials();

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Escaped(char c) {
    return c == '&' || c == '"' || c == '>' || c == '<' || (static_cast<unsigned char>(c) < 0x20 && !IsSpace(c));
}
}  // namespace

void TTextCost::Add(std::string_view Piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(Piece.data());
    const size_t n = Piece.size();
    for (size_t i = 0; i < n; ++i) {
        if (FState == TState::Text) {
            while (i < n && !cTextSpecial[p[i]]) ++i;
            if (i == n) break;
        }
        FAt = FBytes + i;
        Step(static_cast<char>(p[i]));
    }
    FBytes += n;
}

void TTextCost::Step(char c) {
    const auto toText = [&] {
        FState = TState::Text;
        FMarkupEnd = FAt + 1;
    };
    const auto remember = [&] {
        FLast[0] = FLast[1];
        FLast[1] = c;
    };
    const auto forget = [&] { FLast[0] = FLast[1] = 0; };
    const auto lastAre = [&](char a, char b) { return FLast[0] == a && FLast[1] == b; };
    switch (FState) {
        case TState::Text:
            if (c == '<') {
                ++FTags;
                // Text between markup is a node of its own.
                if (FAt > FMarkupEnd) ++FTexts;
                FState = TState::Open;
            } else {
                ++FEscapes;
            }
            return;
        case TState::Open:
            forget();
            FWordSize = 0;
            FWordEnded = false;
            FBang = 0;
            FState = c == '/' ? TState::EndTag : c == '!' ? TState::Bang : c == '?' ? TState::Instruction : TState::Tag;
            if (c == '>') toText();
            return;
        case TState::Tag:
            if (c == '>') {
                toText();
            } else if (c == '"' || c == '\'') {
                FQuote = c;
                FState = TState::Value;
            } else if (c == '=') {
                ++FAttributes;
                // "xmlns" or "xmlns:..." declares a namespace.
                FInNamespace = FWordSize >= 5 && std::memcmp(FWord, "xmlns", 5) == 0 && (FWordSize == 5 || FWord[5] == ':');
                if (FInNamespace) ++FNamespaces;
                FWordSize = 0;
                FWordEnded = false;
            } else if (IsSpace(c) || c == '/') {
                // The name read so far stays the attribute's until another begins.
                FWordEnded = true;
            } else {
                if (FWordEnded) FWordSize = 0;
                FWordEnded = false;
                if (FWordSize < sizeof(FWord))
                    FWord[FWordSize++] = c;
                else
                    FWordSize = sizeof(FWord) + 1;  // longer than anything compared
            }
            return;
        case TState::Value:
            if (c == FQuote) {
                FInNamespace = false;
                FWordSize = 0;
                FWordEnded = false;
                FState = TState::Tag;
                return;
            }
            if (FInNamespace) ++FNamespaceBytes;
            if (Escaped(c)) ++FEscapes;
            return;
        case TState::EndTag:
        case TState::Declaration:
            if (c == '>') toText();
            return;
        case TState::Bang:
            // "<!--" starts a comment, "<![CDATA[" a section, "<!DOCTYPE" a
            // document type; anything else is a declaration up to its '>'.
            if (FBang == 0) FKeyword = c == '-' ? "--" : c == '[' ? "[CDATA[" : c == 'D' ? "DOCTYPE" : "";
            if (FBang < FKeyword.size() && FKeyword[FBang] == c) {
                if (++FBang < FKeyword.size()) return;
                FState = FKeyword[0] == '-' ? TState::Comment : FKeyword[0] == '[' ? TState::CData : TState::DocType;
                FDepth = 0;
                return;
            }
            FState = TState::Declaration;
            if (c == '>') toText();
            return;
        case TState::Comment:
            if (c == '>' && lastAre('-', '-')) toText();
            remember();
            return;
        case TState::CData:
            if (c == '>' && lastAre(']', ']')) toText();
            remember();
            return;
        case TState::Instruction:
            if (c == '>' && FLast[1] == '?') toText();
            remember();
            return;
        // A document type ends at a '>' outside its quoted literals,
        // comments, processing instructions and ignored sections, once the
        // declarations within it ("<!...>") are closed.
        case TState::DocType:
            if (c == '<') {
                FState = TState::DocTypeOpen;
            } else if (c == '"' || c == '\'') {
                FQuote = c;
                FState = TState::DocTypeQuote;
            } else if (c == '>') {
                if (FDepth == 0)
                    toText();
                else
                    --FDepth;
            }
            return;
        case TState::DocTypeOpen:
            forget();
            if (c == '!') {
                FState = TState::DocTypeBang;
            } else if (c == '?') {
                FState = TState::DocTypeInstruction;
            } else {
                FState = TState::DocType;  // the parser stops here
                Step(c);
            }
            return;
        case TState::DocTypeBang:
            if (c == '-') {
                FState = TState::DocTypeDash;
            } else if (c == '[') {
                FIgnoreDepth = 0;
                FState = TState::DocTypeIgnore;
            } else {
                // A declaration within: this character is its first.
                ++FDepth;
                FState = TState::DocType;
                Step(c);
            }
            return;
        case TState::DocTypeDash:
            if (c == '-') {
                FState = TState::DocTypeComment;
            } else {
                FState = TState::DocType;  // the parser stops here
                Step(c);
            }
            return;
        case TState::DocTypeComment:
            if (c == '>' && lastAre('-', '-')) FState = TState::DocType;
            remember();
            return;
        case TState::DocTypeInstruction:
            if (c == '>' && FLast[1] == '?') FState = TState::DocType;
            remember();
            return;
        case TState::DocTypeQuote:
            if (c == FQuote) FState = TState::DocType;
            return;
        case TState::DocTypeIgnore:
            // Sections nest; nothing else counts in them, quotes neither.
            if (c == '[' && lastAre('<', '!')) {
                ++FIgnoreDepth;
                forget();
            } else if (c == '>' && lastAre(']', ']')) {
                if (FIgnoreDepth == 0)
                    FState = TState::DocType;
                else
                    --FIgnoreDepth;
                forget();
            } else {
                remember();
            }
            return;
    }
}

size_t TTextCost::Cost() const {
    return cBase + FBytes * cPerByte + FTags * cPerNode + FTexts * cPerText + FAttributes * cPerAttribute +
           FNamespaces * cPerNamespace +
           FNamespaceBytes * cPerNamespaceByte + FEscapes * cPerEscape;
}

TXmlTreeCounts TTextCost::Tree() const { return {FTags, FTexts, FAttributes, FNamespaces, FNamespaceBytes}; }

size_t TTextCost::TreeBytes() const {
    // The parser's copy of the text, and its nodes and attributes.
    return cBase + FBytes + FTags * cPerNode + FTexts * cPerText + FAttributes * cPerAttribute;
}

size_t EstimateRequestCost(std::string_view Text) {
    TTextCost cost;
    cost.Add(Text);
    return cost.Cost();
}
