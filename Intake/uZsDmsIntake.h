// The StUF-ZKN side of the message intake: what each ZS-DMS operation
// expects in its StUF header, and the fixed document that answers a
// document question.
#pragma once

#include <string>
#include <string_view>

// Expected header values of one operation; '' where nothing is expected.
struct TZsDmsOperation {
    const char* Action;
    const char* FaultKind;  // "Fo02" or "Fo03"
    const char* Berichtcode;
    const char* Entiteittype;
    const char* Functie;
};

// The operation of an action; nullptr for one that is no ZS-DMS operation.
const TZsDmsOperation* FindZsDmsOperation(std::string_view Action);

// A small PDF, base64, returned for every edcLv01.
extern const char* const PlaceholderDocument;
// The address written into ZKN:link of that answer.
extern const char* const PlaceholderDocumentLink;
