// What an incoming application costs the data layer: for 1,000 companies
// (2 terraces, 3 premises, 7 opening-hour rows, 3 persons, 5 documents and
// 2 permits each) a snapshot (MakeTempHistory), a process (InsertProces), its
// case with a proposed number (InsertZaak) and the restart on the intake edge
// (RestartProces), committed per company; beside it the raw client library
// writing exactly the same rows, one statement each, committed per company.
// SQLite and PostgreSQL. PostgreSQL: KORM_BENCH_PG=<conninfo> of an empty
// database, or a throwaway cluster of its own (fsync on) when unset.
// Arguments: the number of companies (default 1000), then sqlite, postgresql
// or both (default).
#include <libpq-fe.h>
#include <sqlite3.h>

#include "BenchSupport.h"

namespace {

using namespace bench;

std::string Dt(const char* ymdhm) { return std::string("to_date('") + ymdhm + "', 'yyyy/mm/dd:hh24:mi')"; }

// Company S (subject S, company S) with its typical rows; keys S * 10 + k.
void AddCompany(TKormDatabase& db, int S) {
    auto exec = [&](const std::string& sql) { db.ExecuteSQLStatement(sql); };
    exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM, PLAATS, TELEFOONNUMMER, CONTACTPERSOON, "
                "ORG_NAAM, ISINAANVRAAG) VALUES (%d, 1, 1, 'Cafe %d', 'Utrecht', '030-1234567', 'Jan', 'Cafe %d', 0)",
                S, S, S));
    exec(Format("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, HANDELSNAAM, STRAATNAAM, STRAATNUMMER, POSTCODE, PLAATS, "
                "TELEFOONNUMMER, KVKNUMMER, AANVRAAGNAAM, KVKINSCHRIJFDATUM, TOEZICHTSNIVEAU) VALUES (%d, %d, 'Cafe %d', "
                "'De Hoek', 'Oudegracht', 12, '3511 AB', 'Utrecht', '030-1234567', '30123456', 'Jan', %s, 2)",
                S, S, S, Dt("2001/02/03:00:00")));
    for (int k = 0; k < 2; ++k)
        exec(Format("INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, LENGTE, BREEDTE, OPPERVLAKTE, BESCHRIJVING, "
                    "OPENVAN, OPENTOT) VALUES (%d, %d, %d, 4.5, 2, 9, 'Terras', %s, %s)",
                    S * 10 + k, S, k + 1, Dt("2024/04/01:00:00"), Dt("2024/10/01:00:00")));
    for (int k = 0; k < 3; ++k)
        exec(Format("INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER, OPPERVLAKTE, HOOGTE, BESCHRIJVING) VALUES "
                    "(%d, %d, %d, 80, 3, 'Ruimte')",
                    S * 10 + k, S, k + 1));
    for (int k = 0; k < 7; ++k)
        exec(Format("INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID, BEDRIJFNR, DAG, VAN1, TOT1, KOOPZONDAG) VALUES (%d, "
                    "%d, %d, %s, %s, 0)",
                    S * 10 + k, S, k + 1, Dt("1899/12/30:08:00"), Dt("1899/12/30:23:00")));
    for (int k = 0; k < 3; ++k) {
        exec(Format("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM, VOORNAAM) VALUES (%d, 'Jansen', 'Jan')", S * 10 + k));
        exec(Format("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES (%d, %d, %d, 1, "
                    "%s)",
                    S * 10 + k, S, k == 0 ? 0 : 5, Dt("2020/01/01:00:00")));
    }
    for (int k = 0; k < 5; ++k)
        exec(Format("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PRODUKTTYPENR, DOCUMENTNUMMER, NAAM, PAD, DATUM, "
                    "MD5CHECKSUM) VALUES (%d, %d, 1, 'DOC-%d', 'bijlage.pdf', '/doc/%d', %s, 'abc')",
                    S * 10 + k, S, S * 10 + k, S * 10 + k, Dt("2024/01/15:12:00")));
    for (int k = 0; k < 2; ++k)
        exec(Format("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, VERLENINGDATUM, "
                    "DOCUMENTNUMMER) VALUES (%d, %d, %d, 1, %s, 'V-%d')",
                    S * 10 + k, S, S * 10 + k, Dt("2015/01/01:00:00"), S * 10 + k));
}

// The rows the layer writes for one company, as native statements of the
// backend (dates as its literals, keys counted here).
std::vector<std::string> RawStatements(int S, int key, bool pg) {
    // ts writes the backend's own timestamp literal: PostgreSQL gets a typed TIMESTAMP '2024-01-15
    // 12:00:00.000', SQLite the bare quoted text '2024-01-15 12:00:00.000'.
    const auto ts = [&](const char* iso) { return pg ? std::string("TIMESTAMP '") + iso + "'" : std::string("'") + iso + "'"; };
    // One fixed moment serves as "now" for every row, so each run writes the same text whatever
    // the clock says.
    const std::string now = ts("2026-05-06 07:08:00.000");
    // g is the key of the snapshot, the process and the case alike; child rows use g * 10 + k, so
    // with g = 10012000 the terraces get 100120000 and 100120001.
    const int g = key;
    std::vector<std::string> s;
    // The snapshot copies the BEDRIJF row that AddCompany wrote, plus fixed values for form, type
    // and legal form.
    s.push_back(Format("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, SNAPSHOTDD, ONDERNEMINGSVORM, ONDERNEMINGSTYPE, "
                       "RECHTSVORM, NAAM, HANDELSNAAM, STRAATNAAM, STRAATNUMMER, POSTCODE, PLAATS, TELEFOONNUMMER, "
                       "KVKNUMMER, KVKINSCHRIJFDATUM, AANVRAAGNAAM, TOEZICHTSNIVEAU) VALUES (%d, %d, %s, 'overig', "
                       "'onbekend', 'onbekend', 'Cafe %d', 'De Hoek', 'Oudegracht', 12, '3511 AB', 'Utrecht', "
                       "'030-1234567', '30123456', %s, 'Jan', 2)",
                       g, S, now, S, ts("2001-02-03 00:00:00.000")));
    for (int k = 0; k < 2; ++k)
        s.push_back(Format("INSERT INTO GES_TERRAS (GES_TERRASID, GES_BEDRIJFNR, NUMMER, LENGTE, BREEDTE, OPPERVLAKTE, "
                           "BESCHRIJVING, OPENVAN, OPENTOT) VALUES (%d, %d, %d, 4.5, 2, 9, 'Terras', %s, %s)",
                           g * 10 + k, g, k + 1, ts("2024-04-01 00:00:00.000"), ts("2024-10-01 00:00:00.000")));
    for (int k = 0; k < 3; ++k)
        s.push_back(Format("INSERT INTO GES_LOK (GES_LOKID, GES_BEDRIJFNR, NUMMER, OPPERVLAKTE, HOOGTE, BESCHRIJVING) "
                           "VALUES (%d, %d, %d, 80, 3, 'Ruimte')",
                           g * 10 + k, g, k + 1));
    for (int k = 0; k < 7; ++k)
        s.push_back(Format("INSERT INTO GES_BEDOPTIJDEN (GES_BEDOPTIJDENID, GES_BEDRIJFNR, DAG, VAN1, TOT1, KOOPZONDAG) "
                           "VALUES (%d, %d, %d, %s, %s, 0)",
                           g * 10 + k, g, k + 1, ts("2026-05-01 08:00:00.000"), ts("2026-05-01 23:00:00.000")));
    // Person rows keep the keys AddCompany gave them (S * 10 + k) and only hang off the snapshot
    // through g.
    for (int k = 0; k < 3; ++k)
        s.push_back(Format("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR, PRODUKTTYPENR, GES_BEDRIJFNR, STARTDD) VALUES "
                           "(%d, %d, 1, %d, %s)",
                           S * 10 + k, k == 0 ? 0 : 5, g, ts("2020-01-01 00:00:00.000")));
    for (int k = 0; k < 5; ++k) {
        s.push_back(Format("INSERT INTO GES_DOCUMENT (GES_DOCUMENTID, GES_BEDRIJFNR, PRODUKTTYPENR, DOCUMENTNUMMER, NAAM, "
                           "PAD, DATUM, MD5CHECKSUM) VALUES (%d, %d, 1, 'DOC-%d', 'bijlage.pdf', '/doc/%d', %s, 'abc')",
                           g * 10 + k, g, S * 10 + k, S * 10 + k, ts("2024-01-15 12:00:00.000")));
    }
    // The documents leave DOCUMENT only after their GES_DOCUMENT copies are written, so they must
    // exist at that point; Run seeds the raw companies for this reason.
    for (int k = 0; k < 5; ++k) s.push_back(Format("DELETE FROM DOCUMENT WHERE DOCUMENTID = %d", S * 10 + k));
    for (int k = 0; k < 2; ++k)
        s.push_back(Format("INSERT INTO GES_VERGUNNING (GES_VERGUNNINGID, GES_BEDRIJFNR, VERLENINGDATUM, ZAAKNR, "
                           "DOCUMENTNUMMER, PRODUKTTYPE) VALUES (%d, %d, %s, %d, 'V-%d', 'Drank en Horeca')",
                           g * 10 + k, g, ts("2015-01-01 00:00:00.000"), S * 10 + k, S * 10 + k));
    // The subject is marked as in application, and the new snapshot is then flagged as the current
    // one.
    s.push_back(Format("UPDATE SUBJECT SET ISINAANVRAAG = 1 WHERE SUBJECTID = %d", S));
    s.push_back(Format("UPDATE GES_BEDRIJF SET HUIDIG = 1 WHERE GES_BEDRIJFID = %d", g));
    s.push_back(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GEBRUIKERNR, GROEPNR, NUMBEROFCHECKS, "
                       "ISCOPY) VALUES (%d, %d, 1, 1, 0, 0, 0)",
                       g, S));
    // This removes nothing for a new process, but it stays in so the raw run issues the same
    // statements as the layer.
    s.push_back(Format("DELETE FROM STATE WHERE PROCESNR = %d", g));
    // The process starts with two STATE rows, on edges 1 and 60, keyed g * 10 and g * 10 + 1.
    for (int k = 0; k < 2; ++k)
        s.push_back(Format("INSERT INTO STATE (STATEID, EDGENR, DEADLINE, SET_TS, ENTITY, PROCESNR) VALUES (%d, %d, NULL, "
                           "%s, %d, %d)",
                           g * 10 + k, k == 0 ? 1 : 60, now, S, g));
    s.push_back(Format("UPDATE SUBJECT SET DDDEADLINESTEP = NULL, DDDEADLINEEND = NULL, MELDING = NULL WHERE "
                       "SUBJECTID = %d",
                       S));
    // The registration number is S followed by the digit 1: for S = 12000 it is '120001'. All
    // three dates take the fixed now.
    s.push_back(Format("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR, REGISTRATIENUMMER, GEBRUIKERNR, "
                       "AANVRAAGDD, STARTTERMIJN, EINDTERMIJN) VALUES (%d, %d, %d, 1, '%d1', 1, %s, %s, %s)",
                       g, S, g, S, now, now, now));
    // The process can point at its case only after the case row exists.
    s.push_back(Format("UPDATE PROCES SET ZAAKNR = %d WHERE PROCESID = %d", g, g));
    // The restart clears the process's states and leaves one state on edge 61. Its key g * 10 + 2
    // stays clear of the two keys used before.
    s.push_back(Format("DELETE FROM STATE WHERE PROCESNR = %d", g));
    s.push_back(Format("INSERT INTO STATE (STATEID, EDGENR, DEADLINE, SET_TS, ENTITY, PROCESNR, EDGECONDITION, "
                       "LASTRESULT) VALUES (%d, 61, %s, %s, %d, %d, 'ok', 'ok')",
                       g * 10 + 2, now, now, S, g));
    // Every restart leaves one flag-history row, keyed g like the process.
    s.push_back(Format("INSERT INTO VLAGHISTORIE (VLAGHISTORIEID, PROCESNR, GEZET, DATUM, DEADLINE, CODE, BESCHRIJVING) "
                       "VALUES (%d, %d, 1, %s, %s, NULL, 'Proces is herstart (Front Office)')",
                       g, g, now, now));
    return s;
}

// Seconds per phase, summed over all companies of all rounds; Run divides them by the company
// count.
struct TPhases {
    double Snapshot = 0, Proces = 0, Zaak = 0, Restart = 0, Commit = 0;
};

// The data layer's road for companies [first, first + n); seconds. The
// time of each company's road goes to perCompany (ms).
double LayerRun(TKormDatabase& db, int first, int n, TPhases& ph, std::vector<double>& perCompany) {
    const auto t0 = Clock::now();
    for (int S = first; S < first + n; ++S) {
        // c times a company's whole road, commit included; t restarts at each phase so that each
        // phase gets its own share.
        const auto c = Clock::now();
        auto t = Clock::now();
        bool isIn = false;
        modHistory->MakeTempHistory(S, 1, isIn, false);
        ph.Snapshot += Seconds(t);
        t = Clock::now();
        // The process key p that InsertProces returns links the case and the restart to this
        // process.
        const int p = modData->InsertProces(true, S, 1, 1, false, 0, false);
        ph.Proces += Seconds(t);
        t = Clock::now();
        std::string nr;
        modData->InsertZaak(S, p, nr, Now(), Now() + 56, "");
        ph.Zaak += Seconds(t);
        t = Clock::now();
        modProcesControl->RestartProces(S, p, Now(), "iadr1_0-1a", false);
        ph.Restart += Seconds(t);
        t = Clock::now();
        // One commit per company, matching the raw runs, which commit after each company.
        db.CommitRetaining();
        ph.Commit += Seconds(t);
        // Per-company milliseconds are gathered over every round, for the median and p99 line.
        perCompany.push_back(Ms(c));
    }
    return Seconds(t0);
}
// The raw SQLite run opens a second connection to the same file that the layer holds open. The 60
// s busy timeout makes it wait for locks rather than fail at once.
double RawSqlite(const std::string& file, int first, int n, int keyBase) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_busy_timeout(db, 60000);
    const auto exec = [&](const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            throw std::runtime_error(std::string(err ? err : "?") + ": " + sql);
    };
    // WAL with synchronous=FULL means each COMMIT waits for the log to reach disk, so per-company
    // commits carry a real flush cost.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    const auto t0 = Clock::now();
    for (int S = first; S < first + n; ++S) {
        // BEGIN IMMEDIATE takes the write lock at the start instead of at the first write.
        exec("BEGIN IMMEDIATE");
        for (const auto& sql : RawStatements(S, keyBase + S, false)) exec(sql);
        exec("COMMIT");
    }
    const double s = Seconds(t0);
    sqlite3_close(db);
    return s;
}

// The raw PostgreSQL run writes the same statement list with typed timestamps, each statement a
// separate round trip, with BEGIN/COMMIT per company.
double RawPg(const std::string& conninfo, int first, int n, int keyBase) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    const auto exec = [&](const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        // Only PGRES_COMMAND_OK counts as success; none of these statements returns rows.
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The message is copied before PQclear frees the result that owns it.
        const std::string err = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw std::runtime_error(err + ": " + sql);
    };
    const auto t0 = Clock::now();
    for (int S = first; S < first + n; ++S) {
        exec("BEGIN");
        for (const auto& sql : RawStatements(S, keyBase + S, true)) exec(sql);
        exec("COMMIT");
    }
    const double s = Seconds(t0);
    PQfinish(conn);
    return s;
}

// The disk's flushes swing between runs: layer and raw take turns on five
// rounds of companies; totals and the median of the rounds' ratios.
constexpr int Rounds = 5;

// Run seeds twice as many companies as it measures, then alternates layer and raw rounds. Each
// round's layer and raw times feed the totals and one ratio.
void Run(const TBackend& backend, int companies, const std::function<double(int first, int n, int keyBase)>& raw) {
    const char* name = backend.Name;
    TKormDatabase db;
    OpenDatabase(db, backend.Params);
    // Companies for the layer and, after them, as many for the raw run.
    const int first = 10000;
    // Companies 10000 to 10000 + 2 * companies - 1. The first half goes to the layer, the second
    // to the raw run, so raw DELETEs and UPDATEs hit rows the layer never touched.
    for (int S = first; S < first + 2 * companies; ++S) {
        AddCompany(db, S);
        // Seeding commits every 200 companies (S = 10000, 10200, …), plus the final commit below.
        if (S % 200 == 0) db.CommitRetaining();
    }
    db.CommitRetaining();

    TPhases ph;
    double layer = 0, rawSeconds = 0;
    std::vector<double> ratios, perCompany;
    // With 1000 companies this gives 200 per round and 5 rounds. With 12 it gives 2 per round and
    // 6 rounds; with 3, perRound is 1 and there are 3 rounds. The printed round count therefore
    // comes from ratios.size() and not from Rounds.
    const int perRound = std::max(1, companies / Rounds);
    for (int done = 0; done < companies; done += perRound) {
        // The last round takes whatever remains when companies is not a multiple of perRound.
        const int n = std::min(perRound, companies - done);
        const double l = LayerRun(db, first + done, n, ph, perCompany);
        // Keys of the raw rows lie past everything the layer's sequences hand out.
        const double r = raw(first + companies + done, n, 10000000);
        layer += l;
        rawSeconds += r;
        // The ratio is per round, so a disk that flushes slowly during one round skews a single
        // ratio and leaves the median alone.
        ratios.push_back(l / r);
    }
    // Totals in seconds become milliseconds per company: 2.5 s over 1000 companies prints 2.50.
    const double perLayer = 1000.0 * layer / companies, perRaw = 1000.0 * rawSeconds / companies;
    std::printf("%-10s %d companies: layer %.2f ms/company, raw %.2f ms/company, ratio %.1fx (median of %d rounds "
                "%.1fx)\n",
                name, companies, perLayer, perRaw, perLayer / perRaw, static_cast<int>(ratios.size()), Median(ratios));
    std::printf("%-10s   layer per company: %s\n", name, MedianP99(perCompany).c_str());
    std::printf("%-10s   layer per company: snapshot %.2f ms, process %.2f ms, case %.2f ms, restart %.2f ms, commit "
                "%.2f ms\n",
                name, 1000 * ph.Snapshot / companies, 1000 * ph.Proces / companies, 1000 * ph.Zaak / companies,
                1000 * ph.Restart / companies, 1000 * ph.Commit / companies);
    // MainDatabase is cleared before the local db disconnects and goes out of scope.
    MainDatabase = nullptr;
    db.DisConnect();
}

}  // namespace

int main(int argc, char** argv) {
    // Without arguments 1000 companies are run on both backends.
    const TArgs args = ParseArgs(argc, argv, 1000);
    TModules modules;
    ForEachBackend(args.Which, [&](const TBackend& backend) {
        // The backend type picks the raw runner; backend.Target serves as the SQLite file name or
        // as the PostgreSQL conninfo.
        const bool pg = backend.Params.BackendType == dbtPostgreSQL;
        Run(backend, args.Count, [&](int first, int n, int keyBase) {
            return pg ? RawPg(backend.Target, first, n, keyBase) : RawSqlite(backend.Target, first, n, keyBase);
        });
    });
    return 0;
}
