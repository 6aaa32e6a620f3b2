// Shared pieces of the tests of the login and administration dialogs: a
// notifier that answers as told, area settings, and sequences moved past
// the seed's keys.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../Data/SessionTestDb.h"
#include "uDataNotifier.h"

namespace desktoptest {

// Answers the queued answers in turn, then the default; records every text.
class TScriptedNotifier : public IDataNotifier {
public:
    TModalResult Notify(TMsgDlgType, const std::string& Text, TMsgDlgButtons, TModalResult DefaultAnswer) override {
        Texts.push_back(Text);
        if (Answers.empty()) return DefaultAnswer;
        const TModalResult A = Answers.front();
        Answers.pop_front();
        return A;
    }
    std::deque<TModalResult> Answers;
    std::vector<std::string> Texts;
};

// Registers a scripted notifier for the lifetime of the guard.
class TNotifierGuard {
public:
    TNotifierGuard() { SetDataNotifier(Notifier); }
    ~TNotifierGuard() { SetDataNotifier(nullptr); }
    std::shared_ptr<TScriptedNotifier> Notifier = std::make_shared<TScriptedNotifier>();
};

// The value of setting Naam in an area (the setting is made when missing).
inline void SetAreaSetting(SessionTestDb& Db, const std::string& Naam, int Gebied, const std::string& Waarde) {
    int InstellingID = Db.Db().GetIntegerFmt("SELECT INSTELLINGID FROM INSTELLING WHERE NAAM = '%s'", {SQLQuote(Naam)}, -1);
    if (InstellingID < 0) {
        InstellingID = 1000 + Db.Count("SELECT COUNT(*) FROM INSTELLING WHERE INSTELLINGID >= 1000");
        Db.Exec(Format("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (%d, '%s', 0, 'janee')",
                       InstellingID, SQLQuote(Naam)));
    }
    Db.Exec(Format("DELETE FROM GEBIEDINST WHERE GEBIEDNR = %d AND INSTELLINGNR = %d", Gebied, InstellingID));
    Db.Exec(Format("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (%d, %d, '%s')", Gebied,
                   InstellingID, SQLQuote(Waarde)));
}

// The next value of the sequence becomes Next, so the keys it hands out are
// told apart from the test's own.
inline void StartSequenceAt(TOraBaseDatabase& Db, const std::string& Name, int Next) {
    Db.ExecuteSQLStatement(Format("ALTER SEQUENCE %s RESTART START WITH %d", Name, Next));
}

// The message of the exception Call raises; "" when it raises none.
template <class F>
std::string Raised(F Call) {
    try {
        Call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

}  // namespace desktoptest
