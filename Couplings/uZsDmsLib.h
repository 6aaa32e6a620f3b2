// What the ZS-DMS client, the intake and the data layer share about the
// outside case and document system that speaks StUF-ZKN 03.10 on StUF 03.01:
// its supplier, a writer for StUF messages, the stuurgegevens block, the
// reading of a document (EDC) from an answer and the case result of a
// decision text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TExternDocument;
class TKormDatabase;
class TXmlDocument;

enum TLeverancierZsDms { lvOrlenvale = 0, lvDecos = 1, lvExxellence = 2, lvPerfectView = 3 };

// The area's setting zsdms_externe_leverancier, compared exactly; any other
// text, the empty one included, raises "Onbekende leverancier ZsDms: '%s'.".
TLeverancierZsDms GetLeverancierZsDms(TKormDatabase& ADatabase, int GebiedID);
TLeverancierZsDms GetLeverancierZsDms(int GebiedID);

// Attributes of an element, written in this order.
using TStUFAttributen = std::vector<std::pair<std::string, std::string>>;

// Writes one StUF message as one line, without line breaks or indentation.
// An element name without a prefix is a ZKN name ("identificatie" becomes
// "ZKN:identificatie"). Every value and attribute value is escaped once, so
// any text reaches the receiver as it was given.
class TStUFWriter {
public:
    TStUFWriter& Open(std::string_view Name, const TStUFAttributen& Attributen = {});
    // Closes the element opened last.
    TStUFWriter& Close();
    TStUFWriter& Value(std::string_view Name, std::string_view Value, const TStUFAttributen& Attributen = {});
    // Plain nil: xsi:nil="true", no content.
    TStUFWriter& Nil(std::string_view Name);
    // Nil with reason: also StUF:noValue.
    TStUFWriter& NilReason(std::string_view Name, std::string_view Reden = "geenWaarde");
    // The value, or nil with reason when the value is empty.
    TStUFWriter& ValueOrNil(std::string_view Name, std::string_view Value);
    // A fragment that is already XML (our own, never outside text).
    TStUFWriter& Raw(std::string_view Xml);

    const std::string& Text() const { return FText; }

private:
    void StartTag(std::string_view Name, const TStUFAttributen& Attributen);
    static std::string QName(std::string_view Name);

    std::string FText;
    std::vector<std::string> FOpen;
};

// The four parts of a StUF sender or receiver.
struct TStUFPartij {
    std::string Organisatie, Applicatie, Administratie, Gebruiker;
};

// How an empty organisatie, administratie or gebruiker is written; the
// applicatie is always written.
enum class TLegeStUFWaarde {
    Weglaten,      // left out (our outgoing messages)
    LeegElement    // "<StUF:organisatie />" (the intake's answers)
};

// "<StUF:" Element ">" with the four parts, "</StUF:" Element ">"; values
// escaped.
std::string StUFPartij(std::string_view Element, const TStUFPartij& Partij, TLegeStUFWaarde Leeg);

// Appends the stuurgegevens block (prefixes ZKN and StUF, declared by the
// caller) to Text and returns the new reference number, also for "Fo02",
// where only the berichtcode is written. Callers that need no reference
// number ignore the result.
std::string BuildStuurgegevens(const std::string& Berichtcode, const std::string& CrossRefnummer,
                               const std::string& Functie, const TStUFPartij& Zender, const TStUFPartij& Ontvanger,
                               const std::string& Entiteittype, std::string& Text);

// Reads the first EDC object of an answer into Doc (when given) and, with a
// FileName, decodes its content into that file; with TakeExtension the
// file gets the extension of the answer's bestandsnaam. The name an answer
// gives is reduced to a base name (no folder, never "." or "..") and a plain
// extension, so the file always lands in the caller's folder. True when the
// file exists afterwards, or when no FileName was given.
bool ReadEdcDocument(const TXmlDocument& Answer, const std::string& FileName, TExternDocument* Doc,
                     bool TakeExtension);

// The base name of a file name from outside: the part after the last "/" or
// "\"; "document" when that is empty, "." or "..".
std::string ZsDmsBestandsnaam(std::string_view Naam);
// The extension of that base name with its point when it is plain (ASCII
// letters and digits, 1 to 10 of them); '' otherwise.
std::string ZsDmsExtensie(std::string_view Naam);

// The StUF-ZKN case result of a decision text of this system (whole text,
// lower-cased); an unknown one raises "Besluit %s kan niet vertaald worden
// naar een resultaat.".
std::string BesluitToResultaat(const std::string& Besluit);
