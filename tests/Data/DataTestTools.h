// Small tools for data-layer tests: a notifier that records the messages and
// answers from a script, and a trigger that makes chosen rows fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "qvdblib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"

class ScriptedNotifier : public IDataNotifier {
public:
    TModalResult Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                        TModalResult DefaultAnswer) override {
        Types.push_back(DlgType);
        Texts.push_back(Text);
        ButtonSets.push_back(Buttons);
        if (OnNotify) OnNotify();
        if (Answers.empty()) return DefaultAnswer;
        const TModalResult answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    std::vector<TModalResult> Answers;  // taken in turn; then the default
    std::function<void()> OnNotify;     // runs before the answer
    std::vector<TMsgDlgType> Types;
    std::vector<std::string> Texts;
    std::vector<TMsgDlgButtons> ButtonSets;
};

// Every row of Table that meets Condition (written with NEW. or OLD.) fails
// on Event ("insert", "update" or "delete") with the error "refused".
// Runs as DDL: commits the open transaction.
inline void RefuseRows(TKormDatabase& Db, const std::string& Name, const std::string& Event,
                       const std::string& Table, const std::string& Condition) {
    if (Db.BackendType() == dbtPostgreSQL) {
        Db.ExecuteNativeSQL("create function " + Name + "() returns trigger language plpgsql as $$ begin if " +
                            Condition + " then raise exception 'refused'; end if; " +
                            "if tg_op = 'DELETE' then return old; end if; return new; end $$");
        Db.ExecuteNativeSQL("create trigger " + Name + " before " + Event + " on " + Table +
                            " for each row execute function " + Name + "()");
    } else {
        Db.ExecuteNativeSQL("create trigger " + Name + " before " + Event + " on " + Table + " when " + Condition +
                            " begin select raise(abort, 'refused'); end");
    }
}

// The value of setting (INSTELLINGID) Instelling for area Gebied, replacing any.
inline void SetInstelling(TKormDatabase& Db, int Gebied, int Instelling, const std::string& Waarde) {
    Db.ExecuteSQLStatement(Format("DELETE FROM GEBIEDINST WHERE GEBIEDNR = %d AND INSTELLINGNR = %d", Gebied, Instelling));
    Db.ExecuteSQLStatement(Format("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (%d, %d, '%s')",
                                  Gebied, Instelling, SQLQuote(Waarde)));
}
