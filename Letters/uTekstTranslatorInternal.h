// What the readers of the tag translation share: the context of one tag,
// the field rule, the area's date format. Not for use outside the tag
// translation.
#pragma once

#include <string>
#include <utility>

#include "uDbDataSet.h"
#include "uTekstTranslator.h"

class TKormDatabase;
class TmodDataParent;

namespace tekst {

inline constexpr const char* cOnjuisteWaarde = "onjuiste waarde gevonden in tag!";

struct TTagContext {
    int SubPersoonID = 0;
    int BedrijfID = 0;
    int SubjectID = 0;
    int ProcesID = 0;
    int GebiedID = 0;
    TDocContext* Doc = nullptr;
    std::string Object;  // lower case, after the subject rule
    std::string Field;   // lower case; a reader leaves here the field as it read it
    std::string Value;
};

TmodDataParent& DataParent();
// The product type of the letter being produced (the session's).
int CurrentProduktType();
// A per-area setting.
std::string Setting(const std::string& Name, int GebiedID);
// A date in the area's format ("datumformaat", else "d mmmm yyyy").
std::string FormatDatum(TDateTime Value, int GebiedID);

// The field rule: column Field of the current row; its text, a date in the
// area's format, Default for NULL and for a date up to 1899-12-31. A column
// whose name is a secret's gives ''.
std::string FieldRule(TDataSet& Row, const std::string& Field, int GebiedID, const std::string& Default = "");
// The text before and after the first point ("" after when there is none).
std::pair<std::string, std::string> SplitAtPoint(const std::string& S);
// Positions on the row with the smallest key (first column): the first row
// of a statement without an order.
void FirstByKey(TDataSet& Q);
// The same for the last row of a statement without an order.
void LastByKey(TDataSet& Q);

// ---- readers of the subject, the process and the fees (uTekstTranslatorSubject.cpp)
void ReadBedrijf(TTagContext& C);
void ReadSubPersoon(TTagContext& C);
void ReadProces(TTagContext& C);
void ReadLeges(TTagContext& C);
void ReadExtraInfo(TTagContext& C);
void ReadExtraInfoJaNee(TTagContext& C);
void ReadExtraInfoExact(TTagContext& C);
void ReadExtraInfoVerstrekken(TTagContext& C);
void ReadExtraGInfoVerstrekken(TTagContext& C);
// The case of the process: the running one, else the last applied for; -1.
int ProcesZaak(int SubjectID, int ProcesID);
// The event category of an event row (HOOFDEVENT).
std::string EvenementCategorie(TDataSet& Event);
// The subject's notes named Naam, joined by LF.
std::string Aantekeningen(int SubjectID, const std::string& Naam);

}  // namespace tekst
