/*
 * Formats date-times as StUF date or 16-digit time stamp texts, and parses an eight-character StUF
 * date back into a date-time through SplitStUFDatum and EncodeDate.
 */
#include "uStUFbgLib.h"

#include "Utf8.h"
#include "qvlib.h"

std::string StUFTijdstip(TDateTime DateTime, bool WithTime) {
    if (!WithTime) return FormatDateTime("yyyymmdd", DateTime);
    // Milliseconds cut to their first two digits: hundredths.
    return FormatDateTime("yyyymmddhhnnsszzz", DateTime).substr(0, 16);
}

TDateTime StUFDatumToDate(std::string_view Text) {
    if (Text.empty()) return 0;
    if (!IsIntegerStr(Text)) throw Exception("Tijdstip is geen nummer.");
    int jaar, maand, dag;
    SplitStUFDatum(Text, jaar, maand, dag);
    return EncodeDate(jaar, maand, dag);
}

void SplitStUFDatum(std::string_view Text, int& Jaar, int& Maand, int& Dag) {
    // Length is counted in characters; year, month and day then come from positions 0–3, 4–5 and
    // 6–7.
    if (utf8::Length(Text) != 8) throw Exception("Tijdstip in ongeldig formaat.");
    Jaar = StrToInt(utf8::Substr(Text, 0, 4));
    Maand = StrToInt(utf8::Substr(Text, 4, 2));
    Dag = StrToInt(utf8::Substr(Text, 6, 2));
}
