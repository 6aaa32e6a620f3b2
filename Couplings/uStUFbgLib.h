// Conversions between date-times and the StUF date ("yyyymmdd") and time
// stamp ("yyyymmddhhnnss" + hundredths of a second: 16 digits) texts.
#pragma once

#include <string>
#include <string_view>

#include "SysUtils.h"

// WithTime: 16 digits, date, time and hundredths; without: "yyyymmdd".
std::string StUFTijdstip(TDateTime DateTime, bool WithTime);
// '' gives 0. Raises Exception "Tijdstip is geen nummer." for a text that is
// not an integer, "Tijdstip in ongeldig formaat." for one whose length is not
// 8, and EConvertError for an impossible date.
TDateTime StUFDatumToDate(std::string_view Text);
// Raises "Tijdstip in ongeldig formaat." when Text is not 8 characters long.
void SplitStUFDatum(std::string_view Text, int& Jaar, int& Maand, int& Dag);
