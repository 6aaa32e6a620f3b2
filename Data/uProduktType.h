// Product types: the kinds of permit and procedure that the schema stores as
// product-type numbers, and the mapping of workflow edge codes onto them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The ordinal is the product-type number stored in every PRODUKTTYPENR column
// and in PRODUKTTYPE.PRODUKTTYPEID; the order must never change.
enum TCurrentProduktType : int {
    cpZeroo = 0,
    cpDrankHoreca,
    cpGebruiksVergunning,
    cpExploitatie,
    cpTerrasVergunning,
    cpAanwezigheid,
    cpBouw,
    cpReclame,
    cpGedoogVerklaring,
    cpTapOntheffing,
    cpOntheffingSluitingstijden,
    cpAbsolete,
    cpMeldingMilieu,
    cpVergunningMilieu,
    cpVerlof,
    cpConvenant,
    cpOntheffingInrichtingseisen,
    cpBibob,
    cpLogiesVergunning,
    cpHandhaving,
    cpAPV,
    cpVerhuurTerras,
    cpEvenementen,
    cpVoorlopigeVergunning,
    cpSeksInrichting,
    cpEscort,
    cpSpeelautomaten,
    cpNachtOntheffing,
    cpBijzonderheid,
    cpOverigeVergunningen,
    cpExploitatieGrowshop,
    cpVoetbalVergunning,
    cpExploitatieCoffeeshop,
    cpBezwaarEnBeroep,
};
constexpr int CurrentProduktTypeCount = 34;

// A set of product types held in 40 bits (bit n stands for product type n),
// as the stored form of the set has five bytes.
class TCurrentProduktTypes {
public:
    static constexpr int BitCount = 40;

    constexpr TCurrentProduktTypes() = default;
    constexpr TCurrentProduktTypes(std::initializer_list<int> numbers) {
        for (int n : numbers) Include(n);
    }
    constexpr void Include(int n) {
        if (n >= 0 && n < BitCount) FBits |= uint64_t{1} << n;
    }
    constexpr void Exclude(int n) {
        if (n >= 0 && n < BitCount) FBits &= ~(uint64_t{1} << n);
    }
    constexpr bool Contains(int n) const {
        return n >= 0 && n < BitCount && (FBits >> n) & 1;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool operator==(const TCurrentProduktTypes&) const = default;

private:
    uint64_t FBits = 0;
};

// The type code of an edge code ("edge_bb1_0a" -> "bb1"); IsApv tells whether
// the edge belongs to a local-bylaw procedure ("edge_apv_kap1_0" -> "kap1").
std::string GetProcesTypeCode(std::string_view EdgeCode, bool& IsApv);
// The product-type number of an edge code; raises EAssertionFailed
// "Geen produkttypenr gevonden bij edgecode %s." when no prefix applies.
int GetProduktTypeNrByEdgeCode(std::string_view EdgeCode, std::string& TypeCode);
int GetProduktTypeNrByEdgeCode(std::string_view EdgeCode);
