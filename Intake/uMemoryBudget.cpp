#include "uMemoryBudget.h"

#include <malloc.h>

#include <array>
#include <cstring>
#include <utility>

TMemoryBudget::TMemoryBudget(size_t Capacity, size_t SmallRoom) : FCapacity(Capacity), FSmallRoom(SmallRoom) {}

TMemoryBudget::TClaim TMemoryBudget::Admit(size_t Bytes, bool Stoppable) {
    std::unique_lock lock(FLock);
    // A small claim that its own room could never take is a large one.
    const bool small = Bytes <= cSmallClaim && Bytes <= FSmallRoom;
    TPool& pool = small ? FSmall : FLarge;
    const auto never = [&] { return (Stoppable && FStopping) || (!small && Bytes > FCapacity); };
    if (never()) return {};
    const uint64_t ticket = FNextTicket++;
    pool.Waiting.insert(ticket);
    FChanged.wait(lock, [&] {
        const size_t room = small ? FSmallRoom : FCapacity;
        return never() || (*pool.Waiting.begin() == ticket && pool.Used <= room && Bytes <= room - pool.Used);
    });
    pool.Waiting.erase(ticket);
    FChanged.notify_all();  // the next in turn
    if (never()) return {};
    pool.Used += Bytes;
    ++FHolders;
    return TClaim(this, ticket, Bytes, small);
}

void TMemoryBudget::Give(TClaim& Claim, size_t Bytes, bool Whole) {
    std::lock_guard lock(FLock);
    (Claim.FSmall ? FSmall : FLarge).Used -= Bytes;
    Claim.FBytes -= Bytes;
    if (Whole) {
        --FHolders;
        Claim.FBudget = nullptr;
    }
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
            FLast[0] = FLast[1] = 0;
            FWordSize = 0;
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
            } else if (IsSpace(c) || c == '/') {
                FWordSize = 0;
            } else if (FWordSize < sizeof(FWord)) {
                FWord[FWordSize++] = c;
            } else {
                FWordSize = sizeof(FWord) + 1;  // longer than anything compared
            }
            return;
        case TState::Value:
            if (c == FQuote) {
                FInNamespace = false;
                FWordSize = 0;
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
        case TState::Bang: {
            // "<!--" starts a comment, "<![CDATA[" a section, anything else
            // a declaration up to its '>'.
            static constexpr std::string_view cComment = "--", cCData = "[CDATA[";
            const bool comment = FBang < cComment.size() && cComment[FBang] == c;
            const bool cdata = FBang < cCData.size() && cCData[FBang] == c;
            ++FBang;
            if (comment && FBang == cComment.size()) FState = TState::Comment;
            else if (cdata && FBang == cCData.size()) FState = TState::CData;
            else if (!comment && !cdata && c == '>') toText();
            else if (!comment && !cdata) FState = TState::Declaration;
            return;
        }
        case TState::Comment:
            if (c == '>' && FLast[0] == '-' && FLast[1] == '-') toText();
            remember();
            return;
        case TState::CData:
            if (c == '>' && FLast[0] == ']' && FLast[1] == ']') toText();
            remember();
            return;
        case TState::Instruction:
            if (c == '>' && FLast[1] == '?') toText();
            remember();
            return;
    }
}

size_t TTextCost::Cost() const {
    return cBase + FBytes * cPerByte + FTags * cPerNode + FTexts * cPerText + FAttributes * cPerAttribute +
           FNamespaces * cPerNamespace +
           FNamespaceBytes * cPerNamespaceByte + FEscapes * cPerEscape;
}

size_t EstimateRequestCost(std::string_view Text) {
    TTextCost cost;
    cost.Add(Text);
    return cost.Cost();
}
