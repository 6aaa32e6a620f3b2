// Template tags: the text between "<" and ">" in a letter template (object
// and field, "bedrijf.naam") turned into a value read from the Korm database
// for the letter's subject, process and area. A bad tag never raises: the
// letter gets a Dutch error text in its place. Errors of the database reach
// the caller.
#pragma once

#include <memory>
#include <string>

// Where a new Corsa document number comes from; the Corsa coupling registers
// one. Nothing registered: the tag behaves as a failed connection ('').
class ICorsaDocIdSource {
public:
    virtual ~ICorsaDocIdSource() = default;
    // A new document id, '' when the service cannot be reached.
    virtual std::string NewCorsaDocID() = 0;
};

// Registers the source (nullptr: none). Safe from any thread.
void SetCorsaDocIdSource(std::shared_ptr<ICorsaDocIdSource> Source);
std::shared_ptr<ICorsaDocIdSource> CorsaDocIdSource();

// The document a tag is translated for: its template, and the Corsa number
// that <dhs.corsanummer> asked for.
struct TDocContext {
    std::string FileName;
    std::string CorsaNummer;
};

// The value of Tag for the subject (a company: BedrijfID; a person:
// SubPersoonID > 0), the process and the area whose settings apply. With
// UseXml the tags of some objects become placeholder names ("[_name]") for
// a later XML merge instead of being read.
void TranslateTag(int SubPersoonID, int BedrijfID, int SubjectID, int ProcesID, int GebiedID,
                  const std::string& Tag, TDocContext* DocContext, bool UseXml, std::string& Value);
