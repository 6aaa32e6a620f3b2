// Shared set-up of the application-form tests: a SQLite database with the
// shared seed (company subject 10 at Van 't Hoffstraat 12 a, its running
// horeca process 30 with case 40, the address register of Lange and Korte
// Vosstraat), the front-office user as the session's user, and a form made
// ready as the front-office request prepares it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Data/SessionTestDb.h"
#include "SysUtils.h"
#include "uAanvraag.h"

namespace aanvraagtest {

template <typename F>
std::string RaisedMessage(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

class AanvraagTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDb.Open(TestBackend::Sqlite, "aanvraag"));
        for (TmodInstance* m : std::initializer_list<TmodInstance*>{modDataParent.get(), modData.get()}) {
            m->SetGebruikernummer(1);
            m->SetAfdelingNR(1);
        }
    }

    // A hidden form for the subject, as the front office (or the desktop) prepares it.
    std::unique_ptr<TfrmAanvraag> Form(int SubjectId, bool FrontOffice = true) {
        auto f = std::make_unique<TfrmAanvraag>();
        f->SetSubjectId(SubjectId);
        f->SetNavRequestFrontOffice(FrontOffice);
        f->Initialize();
        return f;
    }

    // A new company application at Lange Vosstraat 3 B in district Centrum.
    std::unique_ptr<TfrmAanvraag> NieuwBedrijf(const std::string& Zaaksleutel = "ZK-2024-1000") {
        auto f = Form(-1);
        f->SetVoskZaaksleutel(Zaaksleutel);
        f->txtHandelsNaam.SetText("Bar Vos");
        f->txtStraatNaam.SetText("Lange Vosstraat");
        f->txtStraatNummer.SetText("3");
        f->txtStraatLetter.SetText("B");
        f->txtBedrijfPostcodeCijfer.SetText("1011");
        f->txtBedrijfPostcodeLetter.SetText("AA");
        f->txtPlaats.SetText("Vosking");
        f->cbxStadsdeel.SetItemIndex(1);  // Centrum
        f->SetWijk("Centrum");
        f->dtpAfspraak.SetValue(EncodeDateTime(2024, 5, 14, 9, 30, 0, 0));
        f->chkKeepInfo.SetChecked(false);
        return f;
    }

    int Count(const std::string& sql) { return FDb.Count(sql); }
    std::string Text(const std::string& sql) { return FDb.Db().GetText(sql); }
    int Int(const std::string& sql) { return FDb.Db().GetInteger(sql); }

    SessionTestDb FDb;
};

}  // namespace aanvraagtest
