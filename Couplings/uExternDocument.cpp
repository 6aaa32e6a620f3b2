#include "uExternDocument.h"

#include "qvlibWindows.h"

const char* const DocumentTypeStrings[DocumentTypeCount] = {
    "aanbieding", "aangifte", "aankondiging", "aanslag", "aantekening", "aanvraag", "aanwijzing",
    "actualiteitenverzoek", "advies", "afspraak", "agenda", "agendapost", "amendement", "annulering",
    "antwoordbrief", "attenderingsform", "basisdocument", "beschikking", "besluit", "besluitenlijst",
    "bevestiging", "bezwaar", "bijlage", "b&w agendapost", "conceptbeschikking", "contract",
    "correspondentie", "doorgeleiding", "factuur", "foto", "fysiek document", "gecomprimeerde map",
    "gemeenteblad", "initiatiefvoorstel", "inkooporder", "instemming", "interpellatieverzoek", "klacht",
    "machtiging", "mededeling", "melding", "motie", "notitie", "offerte", "onderzoek", "ontwerpbeschikking",
    "overeenkomst", "presentatie", "privé", "raadsvoorstel", "rapport", "reboundform", "reg.v.werkzaam-heden",
    "samenvatting", "schriftelijke vraag", "secretarisaantek", "spreadsheet", "tekening", "toezegging",
    "uitnodiging", "verklaring", "verslag", "verzoek", "vraag", "zaak", "zienswijze", "2 minutendebat"
};

TExternDocument::TExternDocument() : FGUID(NewGUIDString()) {}

TExternDocument::~TExternDocument() = default;
