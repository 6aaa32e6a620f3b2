// Small tools for data-layer tests: a notifier that records the messages and
// answers from a script, a trigger that makes chosen rows fail, and two
// instances on one database.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <stdexcept>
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

// Two instances of the program on one PostgreSQL database: two forked children,
// each with a connection of its own. Each runs Body, which waits for a round
// with Next() and tells its outcome with Answer(); the test starts a round in
// both at once with Round().
class TwoInstances {
public:
    class Channel {
    public:
        bool Next() {
            char go = 0;
            return read(FGo, &go, 1) == 1;
        }
        template <typename T>
        void Answer(const T& Value) {
            if (write(FResult, &Value, sizeof Value) != static_cast<ssize_t>(sizeof Value)) FFailed = true;
        }

    private:
        friend class TwoInstances;
        int FGo = -1, FResult = -1;
        bool FFailed = false;
    };

    // Body(db, index, channel) runs in child 0 and child 1; a child that throws
    // or cannot answer exits with a failure.
    explicit TwoInstances(const std::function<void(TKormDatabase&, int, Channel&)>& Body) {
        for (int i = 0; i < 2; ++i) {
            int go[2], result[2];
            if (pipe(go) != 0 || pipe(result) != 0) throw std::runtime_error("pipe");
            FPids[i] = fork();
            if (FPids[i] < 0) throw std::runtime_error("fork");
            if (FPids[i] == 0) {
                close(go[1]);
                close(result[0]);
                Channel c;
                c.FGo = go[0];
                c.FResult = result[1];
                int rc = 0;
                try {
                    // Never touch the parent's connection: a new one of our own.
                    TKormDatabase db;
                    db.DatabaseName = "kormDatabase";
                    db.Backend = MainDatabase->Backend;
                    db.UserName = MainDatabase->UserName;
                    db.Password = MainDatabase->Password;
                    db.Connect();
                    MainDatabase = &db;
                    Body(db, i, c);
                    db.DisConnect();
                    if (c.FFailed) rc = 2;
                } catch (...) {
                    rc = 1;
                }
                _exit(rc);
            }
            close(go[0]);
            close(result[1]);
            FGo[i] = go[1];
            FResult[i] = result[0];
        }
    }
    ~TwoInstances() {
        for (int i = 0; i < 2; ++i) {
            close(FGo[i]);
            close(FResult[i]);
            int status = 0;
            waitpid(FPids[i], &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "instance " << i;
        }
    }
    TwoInstances(const TwoInstances&) = delete;
    TwoInstances& operator=(const TwoInstances&) = delete;

    // Starts a round in both and returns both answers.
    template <typename T>
    std::array<T, 2> Round() {
        for (int fd : FGo)
            if (write(fd, "g", 1) != 1) throw std::runtime_error("an instance is gone");
        std::array<T, 2> answers{};
        for (int i = 0; i < 2; ++i)
            if (read(FResult[i], &answers[i], sizeof answers[i]) != static_cast<ssize_t>(sizeof answers[i]))
                throw std::runtime_error("an instance did not answer");
        return answers;
    }

private:
    pid_t FPids[2] = {-1, -1};
    int FGo[2] = {-1, -1}, FResult[2] = {-1, -1};
};
